#include "pwm_timers.h"

#include <algorithm>

#include "clock_power.h"
#include "interrupt_controller.h"
#include "register_field.h"

namespace vboard {
namespace {

constexpr uint32_t kTCFG0 = 0x00, kTCFG1 = 0x04, kTCON = 0x08;
constexpr uint32_t kTCNTB5 = 0x48, kTCNTO5 = 0x4C;
// Timers 0..4: TCNTBn, TCMPBn, TCNTOn, twelve bytes per timer.
constexpr uint32_t tcntb(int n) { return 0x0C + 0x0C * static_cast<uint32_t>(n); }
constexpr uint32_t tcmpb(int n) { return tcntb(n) + 4; }
constexpr uint32_t tcnto(int n) { return tcntb(n) + 8; }
static_assert(tcntb(0) == 0x0C && tcmpb(0) == 0x10 && tcnto(0) == 0x14);
static_assert(tcntb(3) == 0x30 && tcmpb(3) == 0x34 && tcnto(3) == 0x38);
static_assert(tcntb(4) == 0x3C && tcmpb(4) == 0x40 && tcnto(4) == 0x44);
static_assert(kTCNTB5 == 0x48 && kTCNTO5 == 0x4C);

// TCFG0: an 8-bit prescaler per pair of timers; TCFG1: a 4-bit divider
// selector per timer, and the DMA request mode.
constexpr Field prescaler_field(int n) { return bits(8 * (n / 2) + 7, 8 * (n / 2)); }
constexpr Field mux_field(int n) { return bits(4 * n + 3, 4 * n); }
constexpr Field kDmaMode = bits(27, 24);
static_assert(prescaler_field(3).mask() == 0xFF00 && mux_field(3).mask() == 0xF000);

// Each timer's field in TCON; timer 5 has no inverter, its auto-reload is bit 26.
constexpr Field kTconField[PwmTimers::kTimers] = {bits(4, 0),   bits(11, 8),  bits(15, 12),
                                                  bits(19, 16), bits(23, 20), bits(26, 24)};
static_assert(kTconField[3].lsb == 16);
constexpr uint32_t kTconMask = 0x07FFFF1F;
// The per-timer bits as tcon_bits() gives them; the inverter (bit 2) only
// concerns the TOUT pin.
constexpr Field kStart = bit(0), kUpdate = bit(1), kInverter = bit(2), kReload = bit(3);
constexpr Field kDeadZone = bit(4);  // timer 0 only

constexpr Irq kIrq[PwmTimers::kTimers] = {Irq::TIMER0, Irq::TIMER1, Irq::TIMER2, Irq::TIMER3, Irq::TIMER4, Irq::TIMER5};
constexpr uint32_t kMuxExternal = 5;  // TCFG1 selectors from 0101 up: TCLK/EXTCLK

constexpr uint32_t kBuffer = 0xFFFF;  // TCNTBn, TCMPBn
// TCNTOn, observation registers, read the count computed from the clock.
constexpr Register kRegisters[] = {
    {kTCFG0, "TCFG0", 0, 0xFFFFFFFF},
    {kTCFG1, "TCFG1", 0, 0x0FFFFFFF},
    {kTCON, "TCON", 0, kTconMask},
    {tcntb(0), "TCNTB0", 0, kBuffer},
    {tcmpb(0), "TCMPB0", 0, kBuffer},
    {tcnto(0), "TCNTO0", 0, 0, Access::Observation},
    {tcntb(1), "TCNTB1", 0, kBuffer},
    {tcmpb(1), "TCMPB1", 0, kBuffer},
    {tcnto(1), "TCNTO1", 0, 0, Access::Observation},
    {tcntb(2), "TCNTB2", 0, kBuffer},
    {tcmpb(2), "TCMPB2", 0, kBuffer},
    {tcnto(2), "TCNTO2", 0, 0, Access::Observation},
    {tcntb(3), "TCNTB3", 0, kBuffer},
    {tcmpb(3), "TCMPB3", 0, kBuffer},
    {tcnto(3), "TCNTO3", 0, 0, Access::Observation},
    {tcntb(4), "TCNTB4", 0, kBuffer},
    {tcmpb(4), "TCMPB4", 0, kBuffer},
    {tcnto(4), "TCNTO4", 0, 0, Access::Observation},
    {kTCNTB5, "TCNTB5", 0, kBuffer},
    {kTCNTO5, "TCNTO5", 0, 0, Access::Observation},
};

constexpr uint32_t tcntb_of(int n) { return n < 5 ? tcntb(n) : kTCNTB5; }
constexpr uint32_t tcnto_of(int n) { return n < 5 ? tcnto(n) : kTCNTO5; }

}  // namespace

PwmTimers::PwmTimers(Reporter& reporter, Clock& clock, InterruptController& intc, ClockPower& clock_power)
    : RegisterBlock(reporter, kRegisters),
      clock_(clock),
      intc_(intc),
      clock_power_(clock_power),
      timers_{Timer{"PWM timer 0 zero", [this](Cycles late) { reached_zero(0, late); }},
              Timer{"PWM timer 1 zero", [this](Cycles late) { reached_zero(1, late); }},
              Timer{"PWM timer 2 zero", [this](Cycles late) { reached_zero(2, late); }},
              Timer{"PWM timer 3 zero", [this](Cycles late) { reached_zero(3, late); }},
              Timer{"PWM timer 4 zero", [this](Cycles late) { reached_zero(4, late); }},
              Timer{"PWM timer 5 zero", [this](Cycles late) { reached_zero(5, late); }}} {
    clock_power_.watch(ClockPower::kPWMTimer, [this](bool on) { gate_changed(on); });
    reset();
}

// With the clock off every counter holds its count; it counts on, a full
// timer clock later, once the clock runs again.
void PwmTimers::gate_changed(bool on) {
    for (int n = 0; n < kTimers; ++n) {
        Timer& t = timers_[n];
        if (on) {
            if (t.counting) t.since = std::max(t.since, clock_.now());
            schedule_zero(n);
        } else {
            settle(n);
            clock_.cancel(t.zero);
        }
    }
}

void PwmTimers::reset() {
    RegisterBlock::reset();
    for (Timer& t : timers_) {
        clock_.cancel(t.zero);
        t.count = 0;
        t.counting = false;
        t.since = 0;
    }
}

void PwmTimers::state(StateArchive& archive) {
    archive.section(name());
    registers_state(archive);
    for (Timer& t : timers_) {
        archive.io(t.counting);
        archive.io(t.count);
        archive.io(t.since);
        clock_.event_state(archive, t.zero);
    }
}

Cycles PwmTimers::period(int n) const {
    if (!clock_power_.clock_on(ClockPower::kPWMTimer)) return 0;
    uint32_t prescaler = prescaler_field(n).get(reg(kTCFG0));
    uint32_t mux = mux_field(n).get(reg(kTCFG1));
    if (mux >= kMuxExternal) return 0;
    return Cycles(prescaler + 1) * (Cycles(2) << mux);
}

uint32_t PwmTimers::tcon_bits(uint32_t tcon, int n) {
    uint32_t field = kTconField[n].get(tcon);
    // Timer 5's auto-reload sits where the others have their inverter.
    if (n == 5) return (field & (kStart.mask() | kUpdate.mask())) | kReload.set(0, kInverter.get(field));
    return field;
}

uint32_t PwmTimers::count(int n) const {
    const Timer& t = timers_[n];
    Cycles p = period(n);
    if (!t.counting || p == 0) return t.count;
    Cycles now = clock_.now();
    if (now < t.since) return 0;  // at zero, the reload one timer clock away
    Cycles steps = (now - t.since) / p;
    return steps >= t.count ? 0 : t.count - static_cast<uint32_t>(steps);
}

// Before a rate change: the count so far is kept, the next step comes one
// full timer clock of the new rate later. A pending reload stays as it is.
void PwmTimers::settle(int n) {
    Timer& t = timers_[n];
    if (!t.counting || clock_.now() < t.since) return;
    t.count = count(n);
    t.since = clock_.now();
}

void PwmTimers::schedule_zero(int n) {
    Timer& t = timers_[n];
    clock_.cancel(t.zero);
    Cycles p = period(n);
    if (t.counting && p != 0) clock_.schedule(t.zero, t.since + Cycles(t.count) * p);
}

void PwmTimers::reached_zero(int n, Cycles late) {
    Timer& t = timers_[n];
    Cycles at = clock_.now() - late;
    intc_.request(kIrq[n]);
    if (kReload.in(tcon_bits(reg(kTCON), n))) {
        t.count = reg(tcntb_of(n));
        t.since = at + period(n);
    } else {
        t.count = 0;
        t.counting = false;
    }
    schedule_zero(n);
}

void PwmTimers::check_tcfg1(uint32_t old) {
    uint32_t tcfg1 = reg(kTCFG1);
    for (int n = 0; n < kTimers; ++n) {
        uint32_t mux = mux_field(n).get(tcfg1);
        if (mux >= kMuxExternal && mux != mux_field(n).get(old))
            reporter_.unimplemented("PWM: external clock input for timer " + std::to_string(n) + " (TCFG1 " +
                                    hex32(tcfg1) + "): the timer does not count");
    }
    if (kDmaMode.in(tcfg1 & ~old)) reporter_.unimplemented("PWM: DMA request mode in TCFG1 " + hex32(tcfg1));
}

void PwmTimers::set_tcon(uint32_t old) {
    uint32_t tcon = reg(kTCON);
    if (kDeadZone.in(tcon & ~old)) reporter_.unimplemented("PWM: dead zone of timer 0");
    for (int n = 0; n < kTimers; ++n) {
        uint32_t was = tcon_bits(old, n), is = tcon_bits(tcon, n);
        Timer& t = timers_[n];
        bool start = kStart.in(is), started = start && !kStart.in(was), stopped = !start && kStart.in(was);
        if (stopped) {
            t.count = count(n);
            t.counting = false;
        }
        // A counter that ran out keeps its 0 until it is started again or updated.
        if (kUpdate.in(is)) {
            t.count = reg(tcntb_of(n));
            t.since = clock_.now();
            t.counting = start;
        }
        if (started) {
            t.since = clock_.now();
            t.counting = true;
        }
        if (stopped || started || kUpdate.in(is)) schedule_zero(n);
    }
}

void PwmTimers::check_gate() const { clock_power_.check_clocked(ClockPower::kPWMTimer, "PWM timer"); }

uint32_t PwmTimers::read(uint32_t offset, unsigned size) {
    check_gate();
    return RegisterBlock::read(offset, size);
}

// A new rate counts from now: the counts so far are taken at the old one.
void PwmTimers::write(uint32_t offset, uint32_t value, unsigned size) {
    check_gate();
    if (offset == kTCFG0 || offset == kTCFG1)
        for (int n = 0; n < kTimers; ++n) settle(n);
    RegisterBlock::write(offset, value, size);
}

uint32_t PwmTimers::on_read(uint32_t offset, uint32_t value) {
    for (int n = 0; n < kTimers; ++n)
        if (offset == tcnto_of(n)) return count(n);
    return value;
}

void PwmTimers::on_write(uint32_t offset, uint32_t old, uint32_t) {
    switch (offset) {
        case kTCFG1: check_tcfg1(old); [[fallthrough]];
        case kTCFG0:
            for (int n = 0; n < kTimers; ++n) schedule_zero(n);
            break;
        case kTCON: set_tcon(old); break;
        default: break;
    }
}

}  // namespace vboard
