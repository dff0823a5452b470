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
}  // namespace

void ClockPower::reset() {
    // The boot monitor has already set the PLL to 64 MHz: 0x38021 rather than
    // the chip's reset value.
    pllcon_ = 0x38021;
    set_clkcon(0x7FF8);
    clkslow_ = 0x9;
    locktime_ = 0xFFF;
}

// The gates are loaded as they were: each block loads its own progress, so
// no watcher hears of a change.
void ClockPower::state(StateArchive& archive) {
    archive.section(name());
    archive.io(pllcon_);
    archive.io(clkcon_);
    archive.io(clkslow_);
    archive.io(locktime_);
}

void ClockPower::check_clocked(Gate g, const char* block) const {
    if (!clock_on(g))
        reporter_.guest_error(std::string(block) + ": register accessed with its clock off (CLKCON bit " +
                              std::to_string(std::countr_zero(static_cast<uint32_t>(g))) +
                              " clear): the block makes no progress");
}

void ClockPower::set_clkcon(uint32_t value) {
    uint32_t stopping = clkcon_ & ~value, starting = value & ~clkcon_;
    for (const Watcher& w : watchers_)
        if (stopping & w.gate) w.changed(false);
    clkcon_ = value;
    for (const Watcher& w : watchers_)
        if (starting & w.gate) w.changed(true);
}

void ClockPower::check_mclk() {
    uint64_t m = kMDIV.get(pllcon_), p = kPDIV.get(pllcon_), s = kSDIV.get(pllcon_);
    uint64_t fout = (m + 8) * kFin / ((p + 2) << s);
    bool slow = kSlowBit.in(clkslow_);
    if (slow || fout != kMclkHz)
        reporter_.unimplemented("MCLK of " + std::to_string(slow ? 0 : fout) + " Hz (PLLCON " + hex32(pllcon_) +
                                ", CLKSLOW " + hex32(clkslow_) + "): the board keeps running at 64 MHz");
}

uint32_t ClockPower::read(uint32_t offset, unsigned) {
    switch (offset) {
        case kPLLCON: return pllcon_;
        case kCLKCON: return clkcon_;
        case kCLKSLOW: return clkslow_;
        case kLOCKTIME: return locktime_;
        default: return bad_read(offset);
    }
}

void ClockPower::write(uint32_t offset, uint32_t value, unsigned) {
    switch (offset) {
        case kPLLCON:
            pllcon_ = value & 0xFFFFF;
            check_mclk();
            break;
        case kCLKCON:
            set_clkcon(value & 0x7FFF);
            if (kPowerModes.in(clkcon_)) reporter_.unimplemented("power-saving mode in CLKCON " + hex32(value));
            break;
        case kCLKSLOW:
            clkslow_ = value & 0x3F;
            check_mclk();
            break;
        case kLOCKTIME: locktime_ = value & 0xFFF; break;
        default: bad_write(offset, value); break;
    }
}

std::span<const RegisterName> ClockPower::registers() const {
    static constexpr RegisterName kRegisters[] = {
        {kPLLCON, "PLLCON"}, {kCLKCON, "CLKCON"}, {kCLKSLOW, "CLKSLOW"}, {kLOCKTIME, "LOCKTIME"}};
    return kRegisters;
}

}  // namespace vboard
