// S3C44B0X PWM timers 0..5 (0x01D50000): TCFG0, TCFG1, TCON and, per timer,
// the count buffer TCNTBn, the compare buffer TCMPBn (timers 0..4) and the
// count observation register TCNTOn.
//
// Timer n counts at MCLK / (prescaler + 1) / divider: prescaler 0 (TCFG0 bits
// 7..0) drives timers 0 and 1, prescaler 1 (bits 15..8) timers 2 and 3,
// prescaler 2 (bits 23..16) timers 4 and 5; the dividers 1/2..1/32 are TCFG1's
// 4-bit selectors. TCON's manual update loads TCNTBn into the counter at once;
// started, it counts down one step per timer clock, the first step one full
// timer clock after the start. On reaching 0 it requests its interrupt; with
// auto-reload the count is TCNTBn again one timer clock later (a period of
// TCNTBn + 1 clocks), without it the counter stays at 0. Stopped, it holds its
// count, and starting again continues from there (from a held 0 it requests
// its interrupt at once). TCNTOn is computed from the clock when read; one
// event per running timer marks its next zero. A prescaler or divider change
// applies from the moment of the write. Writes to the read-only TCNTOn are
// ignored, as on the chip.
//
// Not modelled (reported when selected): the external clock inputs TCLK and
// EXTCLK (TCFG1 selectors 0101 and up; such a timer does not count, nothing
// drives those pins on the board), DMA requests (TCFG1 bits 27..24), the dead
// zone. The TOUT outputs are not modelled either: TCMPBn and the output
// inverters are stored and read back only.
//
// With their clock off in CLKCON (bit 3) the counters hold their counts and
// request nothing; they count on when the clock runs again.
#pragma once

#include <array>

#include "clock.h"
#include "device.h"

namespace vboard {

class ClockPower;
class InterruptController;

class PwmTimers : public RegisterBlock {
public:
    static constexpr uint32_t kBase = 0x01D50000;
    static constexpr uint32_t kSize = 0x50;
    static constexpr int kTimers = 6;

    PwmTimers(Reporter& reporter, Clock& clock, InterruptController& intc, ClockPower& clock_power);

    const char* name() const override { return "PWM"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    void state(StateArchive& archive) override;

private:
    void on_write(uint32_t offset, uint32_t old, uint32_t value) override;
    uint32_t on_read(uint32_t offset, uint32_t value) override;
    struct Timer {
        Timer(const char* name, Event::Callback cb) : zero(name, std::move(cb)) {}
        Event zero;  // when the count reaches 0
        // Counting down from `count` since `since`; earlier reads give 0 (the
        // reload one timer clock after a zero). Otherwise `count` is held.
        bool counting = false;
        uint32_t count = 0;
        Cycles since = 0;
    };

    // A timer's TCON field as start, manual update, inverter, auto-reload
    // (bits 0..3) and, for timer 0, dead zone (bit 4).
    static uint32_t tcon_bits(uint32_t tcon, int n);
    // MCLK cycles per count with the current settings; 0 for an external
    // clock or with the timers' clock off.
    Cycles period(int n) const;
    uint32_t count(int n) const;
    void settle(int n);  // moves the count's origin to now, before a rate change
    void schedule_zero(int n);
    void reached_zero(int n, Cycles late);
    void check_tcfg1(uint32_t old);
    void set_tcon(uint32_t old);
    void check_gate() const;
    void gate_changed(bool on);

    Clock& clock_;
    InterruptController& intc_;
    ClockPower& clock_power_;
    std::array<Timer, kTimers> timers_;
};

}  // namespace vboard
