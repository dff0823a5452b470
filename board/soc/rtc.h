// S3C44B0X real-time clock (0x01D70040): RTCCON, RTCALM, ALMSEC..ALMYEAR,
// RTCRST, the BCD calendar BCDSEC..BCDYEAR and TICNT.
//
// The calendar counts from the 32.768 kHz crystal, one second every 2^15
// crystal cycles (64 000 000 MCLK cycles), in BCD: seconds into minutes, hours
// (24-hour), day of the month (month lengths, February of 29 days in every
// year divisible by 4, the two-digit year), month and year (99 wraps to 00);
// the day of the week counts 1..7 (1 = Sunday) with each new day. It is kept
// as the fields set last plus the whole seconds since then, computed from the
// clock when read, never stepped. Each field is a counter that wraps to its
// first value when it steps on from its last value or beyond: a day of week
// of 0 becomes 1 at midnight, a 31st of February becomes the 1st of March.
// A month outside 1..12 is 31 days long.
//
// RTCCON bit 0 (RTCEN) opens the time and alarm registers to the CPU: a write
// with it clear changes nothing, and in strict mode it and a read with it
// clear are reported as hardware rules. Such a read gives the live count here
// (model choice: the chip's manual only says to set RTCEN for reads too). A
// digit above 9 written to a time or alarm register is a guest error and
// counts as 9.
//
// The alarm (RTCALM bit 6 and its field enables) compares the enabled fields
// at every new second and requests the RTC interrupt on a match; with no
// field enabled it never matches. The tick (TICNT bit 7) requests TICK every
// (n + 1)/128 s, n = TICNT bits 6..0, its first request on the (n + 1)-th edge
// of the 128 Hz clock after it is enabled.
//
// Battery-backed: a chip reset returns the control registers (RTCCON, RTCALM,
// the alarm time, RTCRST, TICNT) to their reset values and stops the tick,
// but the calendar keeps counting.
//
// Not modelled (reported when selected): RTCCON's clock select, count select
// and clock reset (bits 1..3), the round reset of RTCRST (bit 3).
#pragma once

#include <array>
#include <optional>
#include <string>

#include "clock.h"
#include "device.h"

namespace vboard {

class ClockPower;
class InterruptController;

// A date and time of the calendar, year 2000..2099.
struct CalendarTime {
    int year = 2013, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// "YYYY-MM-DD HH:MM:SS"; nothing for a malformed or impossible date or time.
std::optional<CalendarTime> parse_calendar_time(const std::string& text);

class Rtc : public RegisterBlock {
public:
    static constexpr uint32_t kBase = 0x01D70040;
    static constexpr uint32_t kSize = 0x50;
    static constexpr Cycles kCyclesPerSecond = kMclkHz;
    static constexpr Cycles kCyclesPerTick = kMclkHz / 128;  // the 128 Hz clock

    Rtc(Reporter& reporter, Clock& clock, InterruptController& intc, const ClockPower& clock_power,
        const CalendarTime& start);

    const char* name() const override { return "RTC"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    void state(StateArchive& archive) override;

private:
    // Plain numbers, in the order of the BCD registers: second, minute, hour,
    // day of month, day of week, month, year.
    using Fields = std::array<uint32_t, 7>;

    uint32_t on_read(uint32_t offset, uint32_t value) override;
    void on_write(uint32_t offset, uint32_t old, uint32_t value) override;
    Fields now_fields() const;
    Cycles second_index() const { return clock_.now() / kCyclesPerSecond; }
    void set_field(uint32_t offset);
    void update_alarm();
    void alarm_check(Cycles late);
    void update_tick(uint32_t old_ticnt);
    void tick(Cycles late);
    void check_gate() const;
    // The name of a time or alarm register, or null for another offset.
    const char* calendar_register(uint32_t offset) const;
    bool closed(uint32_t offset, const char* access) const;

    Clock& clock_;
    InterruptController& intc_;
    const ClockPower& clock_power_;
    Event alarm_event_, tick_event_;
    Fields base_;  // the calendar at the start of second `base_second_`
    Cycles base_second_ = 0;
};

}  // namespace vboard
