#include "clock_power.h"

#include <bit>

#include "clock.h"
#include "register_field.h"

namespace vboard {
namespace {
constexpr uint32_t kPLLCON = 0x00, kCLKCON = 0x04, kCLKSLOW = 0x08, kLOCKTIME = 0x0C;
static_assert(kLOCKTIME == 0x0C);
constexpr uint64_t kFin = 8'000'000;
// PLLCON's dividers, CLKSLOW's slow-clock bit, CLKCON's power-saving modes.
constexpr Field kMDIV = bits(19, 12), kPDIV = bits(9, 4), kSDIV = bits(1, 0);
constexpr Field kSlowBit = bit(4);
constexpr Field kPowerModes = bits(2, 0);  // STOP, SL_IDLE, IDLE

// The boot monitor has already set the PLL to 64 MHz: PLLCON 0x38021 rather
// than the chip's reset value.
constexpr Register kRegisters[] = {
    {kPLLCON, "PLLCON", 0x38021, 0xFFFFF},
    {kCLKCON, "CLKCON", 0x7FF8, 0x7FFF},
    {kCLKSLOW, "CLKSLOW", 0x9, 0x3F},
    {kLOCKTIME, "LOCKTIME", 0xFFF, 0xFFF},
};
}  // namespace

ClockPower::ClockPower(Reporter& reporter) : RegisterBlock(reporter, kRegisters) {}

void ClockPower::reset() {
    uint32_t old = reg(kCLKCON);
    RegisterBlock::reset();
    clkcon_changed(old);
}

// The gates are loaded as they were: each block loads its own progress, so
// no watcher hears of a change.
void ClockPower::state(StateArchive& archive) {
    archive.section(name());
    registers_state(archive);
}

bool ClockPower::clock_on(Gate g) const { return reg(kCLKCON) & g; }

void ClockPower::check_clocked(Gate g, const char* block) const {
    if (!clock_on(g))
        reporter_.guest_error(std::string(block) + ": register accessed with its clock off (CLKCON bit " +
                              std::to_string(std::countr_zero(static_cast<uint32_t>(g))) +
                              " clear): the block makes no progress");
}

// A block whose clock stops is told while its clock still runs.
void ClockPower::clkcon_changed(uint32_t old) {
    uint32_t value = reg(kCLKCON), stopping = old & ~value, starting = value & ~old;
    reg(kCLKCON) = old;
    for (const Watcher& w : watchers_)
        if (stopping & w.gate) w.changed(false);
    reg(kCLKCON) = value;
    for (const Watcher& w : watchers_)
        if (starting & w.gate) w.changed(true);
}

void ClockPower::check_mclk() {
    uint32_t pllcon = reg(kPLLCON), clkslow = reg(kCLKSLOW);
    uint64_t m = kMDIV.get(pllcon), p = kPDIV.get(pllcon), s = kSDIV.get(pllcon);
    uint64_t fout = (m + 8) * kFin / ((p + 2) << s);
    bool slow = kSlowBit.in(clkslow);
    if (slow || fout != kMclkHz)
        reporter_.unimplemented("MCLK of " + std::to_string(slow ? 0 : fout) + " Hz (PLLCON " + hex32(pllcon) +
                                ", CLKSLOW " + hex32(clkslow) + "): the board keeps running at 64 MHz");
}

void ClockPower::on_write(uint32_t offset, uint32_t old, uint32_t value) {
    switch (offset) {
        case kPLLCON:
        case kCLKSLOW: check_mclk(); break;
        case kCLKCON:
            clkcon_changed(old);
            if (kPowerModes.in(reg(kCLKCON))) reporter_.unimplemented("power-saving mode in CLKCON " + hex32(value));
            break;
        default: break;
    }
}

}  // namespace vboard
