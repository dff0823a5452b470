/*
 * Keeps a countdown without ticking: a start count, a start time and one scheduled expiry stand
 * for it, and the current value is worked out from elapsed cycles on demand. Reset, a reload at
 * expiry and writes to the control or count register go through restart(), which renews all three
 * together.
 */
#include "watchdog.h"

#include "interrupt_controller.h"
#include "register_field.h"

namespace vboard {
namespace {
constexpr uint32_t kWTCON = 0x00, kWTDAT = 0x04, kWTCNT = 0x08;
static_assert(kWTCNT == 0x08);
// WTCON
constexpr Field kPrescaler = bits(15, 8), kClockSelect = bits(4, 3), kInterrupt = bit(2), kResetEnable = bit(0);

// Out of reset the watchdog runs with its reset output enabled. WTCNT holds
// the count at its last start; reads compute it from the clock.
constexpr Register kRegisters[] = {
    {kWTCON, "WTCON", 0x8021, 0xFF3D},
    {kWTDAT, "WTDAT", 0x8000, 0xFFFF},
    {kWTCNT, "WTCNT", 0x8000, 0xFFFF},
};
}  // namespace

Watchdog::Watchdog(Reporter& reporter, Clock& clock, InterruptController& intc, std::function<void()> board_reset)
    : RegisterBlock(reporter, kRegisters),
      clock_(clock),
      intc_(intc),
      board_reset_(std::move(board_reset)),
      expiry_("WDT expiry", [this](Cycles) { expire(); }) {
    reset();
}

void Watchdog::reset() {
    RegisterBlock::reset();
    restart(reg(kWTCNT));
}

void Watchdog::state(StateArchive& archive) {
    archive.section(name());
    registers_state(archive);
    archive.io(started_);
    clock_.event_state(archive, expiry_);
}

// Out of reset, 0x8021 gives prescaler 128 and divisor 16, so one count lasts 129 x 16 = 2064
// cycles.
Cycles Watchdog::period(uint32_t wtcon) {
    uint32_t prescaler = kPrescaler.get(wtcon);
    uint32_t division = 16u << kClockSelect.get(wtcon);
    return Cycles(prescaler + 1) * division;
}

uint32_t Watchdog::count(uint32_t wtcon) const {
    uint32_t start = reg(kWTCNT);
    if (!kEnable.in(wtcon)) return start;
    Cycles ticks = (clock_.now() - started_) / period(wtcon);
    // Held at 0 once the count has run out, since the unsigned subtraction would wrap.
    return ticks >= start ? 0 : start - static_cast<uint32_t>(ticks);
}

void Watchdog::restart(uint32_t count) {
    uint32_t wtcon = reg(kWTCON);
    reg(kWTCNT) = count & 0xFFFF;
    started_ = clock_.now();
    clock_.cancel(expiry_);
    // A count of 0 is timed as 1; otherwise a WTDAT of 0 would make expire() reschedule itself for
    // the same moment.
    if (kEnable.in(wtcon)) clock_.schedule(expiry_, started_ + Cycles(reg(kWTCNT) ? reg(kWTCNT) : 1) * period(wtcon));
}

void Watchdog::expire() {
    if (kInterrupt.in(reg(kWTCON))) intc_.request(Irq::WDT);
    if (kResetEnable.in(reg(kWTCON))) {
        reporter_.info("watchdog timed out: board reset");
        board_reset_();
        return;
    }
    restart(reg(kWTDAT));
}

uint32_t Watchdog::on_read(uint32_t offset, uint32_t value) { return offset == kWTCNT ? count(reg(kWTCON)) : value; }

void Watchdog::on_write(uint32_t offset, uint32_t old, uint32_t) {
    switch (offset) {
        // The counts so far ran at the old rate, so they are settled with the old value before
        // restart() applies the new one; a partly elapsed count is lost.
        case kWTCON: restart(count(old)); break;
        case kWTCNT: restart(reg(kWTCNT)); break;
        default: break;
    }
}

}  // namespace vboard
