#include "watchdog.h"

#include "interrupt_controller.h"
#include "register_field.h"

namespace vboard {
namespace {
constexpr uint32_t kWTCON = 0x00, kWTDAT = 0x04, kWTCNT = 0x08;
static_assert(kWTCNT == 0x08);
// WTCON
constexpr Field kPrescaler = bits(15, 8), kClockSelect = bits(4, 3), kInterrupt = bit(2), kResetEnable = bit(0);
}  // namespace

Watchdog::Watchdog(Reporter& reporter, Clock& clock, InterruptController& intc, std::function<void()> board_reset)
    : RegisterBlock(reporter),
      clock_(clock),
      intc_(intc),
      board_reset_(std::move(board_reset)),
      expiry_("WDT expiry", [this](Cycles) { expire(); }) {
    reset();
}

void Watchdog::reset() {
    // Out of reset the watchdog runs with its reset output enabled.
    wtcon_ = 0x8021;
    wtdat_ = 0x8000;
    restart(0x8000);
}

void Watchdog::state(StateArchive& archive) {
    archive.section(name());
    archive.io(wtcon_);
    archive.io(wtdat_);
    archive.io(count_at_start_);
    archive.io(started_);
    clock_.event_state(archive, expiry_);
}

Cycles Watchdog::period() const {
    uint32_t prescaler = kPrescaler.get(wtcon_);
    uint32_t division = 16u << kClockSelect.get(wtcon_);
    return Cycles(prescaler + 1) * division;
}

uint32_t Watchdog::count() const {
    if (!running()) return count_at_start_;
    Cycles ticks = (clock_.now() - started_) / period();
    return ticks >= count_at_start_ ? 0 : count_at_start_ - static_cast<uint32_t>(ticks);
}

void Watchdog::restart(uint32_t count) {
    count_at_start_ = count & 0xFFFF;
    started_ = clock_.now();
    clock_.cancel(expiry_);
    if (running()) clock_.schedule(expiry_, started_ + Cycles(count_at_start_ ? count_at_start_ : 1) * period());
}

void Watchdog::expire() {
    if (kInterrupt.in(wtcon_)) intc_.request(Irq::WDT);
    if (kResetEnable.in(wtcon_)) {
        reporter_.info("watchdog timed out: board reset");
        board_reset_();
        return;
    }
    restart(wtdat_);
}

uint32_t Watchdog::read(uint32_t offset, unsigned) {
    switch (offset) {
        case kWTCON: return wtcon_;
        case kWTDAT: return wtdat_;
        case kWTCNT: return count();
        default: return bad_read(offset);
    }
}

void Watchdog::write(uint32_t offset, uint32_t value, unsigned) {
    switch (offset) {
        case kWTCON: {
            uint32_t now = count();
            wtcon_ = value & 0xFF3D;
            restart(now);
            break;
        }
        case kWTDAT: wtdat_ = value & 0xFFFF; break;
        case kWTCNT: restart(value); break;
        default: bad_write(offset, value); break;
    }
}

std::span<const RegisterName> Watchdog::registers() const {
    static constexpr RegisterName kRegisters[] = {{kWTCON, "WTCON"}, {kWTDAT, "WTDAT"}, {kWTCNT, "WTCNT"}};
    return kRegisters;
}

}  // namespace vboard
