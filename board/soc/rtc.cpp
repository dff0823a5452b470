/*
 * Works out the date on demand from a base set of fields and the clock second they belong to, and
 * runs the alarm and the periodic tick as clock events. CPU accesses pass through read and write,
 * which check the unit's clock and RTCEN, and end in on_read, which converts a computed field to
 * BCD, or on_write, which rebases the calendar or adjusts an event. The alarm event comes back at
 * each second boundary while enabled, the tick event after each TICNT period; both handlers read
 * their registers when they run and then reschedule themselves.
 */
#include "rtc.h"

#include <algorithm>

#include "clock_power.h"
#include "interrupt_controller.h"
#include "register_field.h"

namespace vboard {
namespace {

constexpr uint32_t kRTCCON = 0x00, kRTCALM = 0x10, kALMSEC = 0x14, kALMYEAR = 0x28, kRTCRST = 0x2C, kBCDSEC = 0x30,
                   kBCDYEAR = 0x48, kTICNT = 0x4C;
// At 0x01D70040 + offset.
static_assert(kRTCALM == 0x50 - 0x40 && kALMSEC == 0x54 - 0x40 && kALMYEAR == 0x68 - 0x40);
static_assert(kRTCRST == 0x6C - 0x40 && kBCDSEC == 0x70 - 0x40 && kBCDYEAR == 0x88 - 0x40 && kTICNT == 0x8C - 0x40);

// The order is that of BCDSEC..BCDYEAR, so (offset - kBCDSEC) / 4 is the index of a field. BCDDATE
// at 0x40 gives 4, the day of the week, while BCDDAY at 0x3C gives 3, the day of the month.
enum TimeField { kSec, kMin, kHour, kMday, kWday, kMon, kYear };
// ALMSEC..ALMYEAR: the field each compares, and its enable in RTCALM (bit i).
constexpr TimeField kAlarmField[6] = {kSec, kMin, kHour, kMday, kMon, kYear};

// RTCCON: the clock reset, count select and clock select that the model
// does not have, and RTCEN.
constexpr Field kRtccon = bits(3, 0), kRtcconUnmodelled = bits(3, 1), kRtcEn = bit(0);
constexpr Field kRtcalm = bits(6, 0), kAlmEn = bit(6), kAlarmFields = bits(5, 0);
constexpr Field kTicnt = bits(7, 0), kTickEnable = bit(7), kTickCount = bits(6, 0);
constexpr Field kRtcrst = bits(3, 0), kRoundReset = bit(3);

// The time registers BCDSEC..BCDYEAR read the calendar, counted from the
// clock, in the order of TimeField; the alarm registers compare with it.
constexpr Register kRegisters[] = {
    {kRTCCON, "RTCCON", 0, kRtccon.mask()},
    {kRTCALM, "RTCALM", 0, kRtcalm.mask()},
    {kALMSEC + 0, "ALMSEC", 0x00, bits(6, 0).mask()},
    {kALMSEC + 4, "ALMMIN", 0x00, bits(6, 0).mask()},
    {kALMSEC + 8, "ALMHOUR", 0x00, bits(5, 0).mask()},
    {kALMSEC + 12, "ALMDAY", 0x01, bits(5, 0).mask()},
    {kALMSEC + 16, "ALMMON", 0x01, bits(4, 0).mask()},
    {kALMYEAR, "ALMYEAR", 0x00, bits(7, 0).mask()},
    {kRTCRST, "RTCRST", 0, kRtcrst.mask()},
    {kBCDSEC + 0, "BCDSEC", 0, bits(6, 0).mask()},
    {kBCDSEC + 4, "BCDMIN", 0, bits(6, 0).mask()},
    {kBCDSEC + 8, "BCDHOUR", 0, bits(5, 0).mask()},
    {kBCDSEC + 12, "BCDDAY", 0, bits(5, 0).mask()},
    {kBCDSEC + 16, "BCDDATE", 0, bits(2, 0).mask()},
    {kBCDSEC + 20, "BCDMON", 0, bits(4, 0).mask()},
    {kBCDYEAR, "BCDYEAR", 0, bits(7, 0).mask()},
    {kTICNT, "TICNT", 0, kTicnt.mask()},
};

bool is_time(uint32_t offset) { return offset >= kBCDSEC && offset <= kBCDYEAR; }
bool is_alarm(uint32_t offset) { return offset >= kALMSEC && offset <= kALMYEAR; }

// No century rule is needed: the calendar covers 2000..2099, and 2000 itself was a leap year.
bool leap(uint32_t year) { return year % 4 == 0; }

uint32_t month_length(uint32_t mon, uint32_t year) {
    static constexpr uint32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The guest can write a month such as 0 or 19, which would index outside kDays.
    if (mon < 1 || mon > 12) return 31;
    return mon == 2 && leap(year) ? 29 : kDays[mon - 1];
}

// Steps a counter of range lo..hi on by n; a value outside the range takes
// its first step to lo (with a carry from beyond hi). Returns the carries.
uint64_t advance(uint32_t& v, uint64_t n, uint32_t lo, uint32_t hi) {
    // A value out of range stays as it was written until its first step, so it must not be
    // corrected here.
    if (n == 0) return 0;
    uint64_t carries = 0;
    // A second of 75 stepped by 1 in 0..59 becomes 0 with one carry; a day of week of 0 in 1..7
    // becomes 1 with none. That first step is used up here, and the rest go through the division
    // below.
    if (v < lo || v > hi) {
        carries = v > hi;
        v = lo;
        --n;
    }
    // For example v = 58 and n = 125 in 0..59 give pos = 183: the value becomes 3 with 3 carries.
    uint64_t pos = (v - lo) + n, span = hi - lo + 1;
    v = lo + static_cast<uint32_t>(pos % span);
    return carries + pos / span;
}

void next_month(std::array<uint32_t, 7>& f) {
    if (advance(f[kMon], 1, 1, 12)) advance(f[kYear], 1, 0, 99);
}

// Goes month by month rather than day by day, so a long gap costs few turns. The day of the week
// depends on neither month nor year and is stepped separately.
void advance_days(std::array<uint32_t, 7>& f, uint64_t days) {
    advance(f[kWday], days, 1, 7);
    // Three days on from 30 January: one step reaches the 31st, one crosses to 1 February, and the
    // last reaches the 2nd.
    while (days > 0) {
        uint32_t len = month_length(f[kMon], f[kYear]);
        if (f[kMday] >= len) {
            f[kMday] = 1;
            next_month(f);
            --days;
        } else if (f[kMday] == 0) {
            f[kMday] = 1;
            --days;
        } else {
            uint64_t step = std::min<uint64_t>(days, len - f[kMday]);
            f[kMday] += static_cast<uint32_t>(step);
            days -= step;
        }
    }
}

// 59 becomes 0x59. Only values up to 99 fit in two digits.
uint32_t to_bcd(uint32_t v) { return (v / 10) << 4 | v % 10; }
bool is_bcd(uint32_t b) { return (b >> 4) <= 9 && (b & 0xF) <= 9; }
// A digit above 9 counts as 9.
uint32_t from_bcd(uint32_t b) { return std::min(b >> 4, 9u) * 10 + std::min(b & 0xF, 9u); }

int days_in(int year, int month) { return static_cast<int>(month_length(month, year % 100)); }

}  // namespace

std::optional<CalendarTime> parse_calendar_time(const std::string& text) {
    static const std::string kForm = "dddd-dd-dd dd:dd:dd";
    // With the length fixed first, text[i] stays within the string and the fields sit at known
    // positions.
    if (text.size() != kForm.size()) return std::nullopt;
    for (size_t i = 0; i < kForm.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) return std::nullopt;
    }
    // The loop has checked that these positions hold digits, at most four in a row, so std::stoi
    // cannot throw here.
    auto number = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
    CalendarTime t{number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2)};
    // The day is held against the length of its own month: 2012-02-29 is accepted, 2013-02-29 is
    // not.
    if (t.year < 2000 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > days_in(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

Rtc::Rtc(Reporter& reporter, Clock& clock, InterruptController& intc, const ClockPower& clock_power,
         const CalendarTime& start)
    : RegisterBlock(reporter, kRegisters),
      clock_(clock),
      intc_(intc),
      clock_power_(clock_power),
      alarm_event_("RTC alarm", [this](Cycles late) { alarm_check(late); }),
      tick_event_("RTC tick", [this](Cycles late) { tick(late); }) {
    // 2000-01-01 was a Saturday, day 7 of a week that starts on Sunday.
    int days = 0;
    // Counts the days from 2000-01-01 to the start date, for the day of the week below. For
    // 2013-01-01 that is 13 * 365 + 4 = 4749, and (4749 + 6) % 7 + 1 = 3, a Tuesday.
    for (int y = 2000; y < start.year; ++y) days += leap(y % 100) ? 366 : 365;
    for (int m = 1; m < start.month; ++m) days += days_in(start.year, m);
    days += start.day - 1;
    base_ = {uint32_t(start.second),       uint32_t(start.minute), uint32_t(start.hour),      uint32_t(start.day),
             uint32_t((days + 6) % 7 + 1), uint32_t(start.month),  uint32_t(start.year % 100)};
    base_second_ = second_index();
    reset();
}

void Rtc::reset() {
    // The old value has to be taken before the registers go back to their reset values.
    uint32_t old = reg(kTICNT);
    RegisterBlock::reset();
    update_alarm();
    update_tick(old);
}

// The calendar is all in base_ and base_second_: the start it was built
// with is only their first value.
void Rtc::state(StateArchive& archive) {
    // The same calls serve saving and loading, so their order is the layout of the snapshot.
    archive.section(name());
    registers_state(archive);
    archive.io(base_);
    archive.io(base_second_);
    clock_.event_state(archive, alarm_event_);
    clock_.event_state(archive, tick_event_);
}

// Works on a copy of base_ and lets the carries run upwards: 23:59:58 plus 5 seconds gives second
// 3, then a carry each into minute, hour and day.
Rtc::Fields Rtc::now_fields() const {
    Fields f = base_;
    uint64_t carry = advance(f[kSec], second_index() - base_second_, 0, 59);
    carry = advance(f[kMin], carry, 0, 59);
    carry = advance(f[kHour], carry, 0, 23);
    advance_days(f, carry);
    return f;
}

// A time register written: the calendar counts on from what it holds.
void Rtc::set_field(uint32_t offset) {
    uint32_t bcd = reg(offset);
    if (!is_bcd(bcd))
        reporter_.guest_error(std::string("RTC: ") + register_name(offset) + " written with " + hex32(bcd) +
                              ", not a BCD number");
    // now_fields needs the old pair of base_ and base_second_, so the calendar is brought up to
    // date before base_second_ moves. Only then is the written field replaced; the other fields
    // keep their running values.
    base_ = now_fields();
    base_second_ = second_index();
    base_[(offset - kBCDSEC) / 4] = from_bcd(bcd);
}

void Rtc::update_alarm() {
    // With RTCALM bit 6 set but no field enabled, alarm_check would compare nothing, keep match
    // true and request the interrupt every second. The event is therefore not scheduled in that
    // case.
    bool on = kAlmEn.in(reg(kRTCALM)) && kAlarmFields.in(reg(kRTCALM));
    if (!on)
        clock_.cancel(alarm_event_);
    else if (!alarm_event_.pending())
        clock_.schedule(alarm_event_, (second_index() + 1) * kCyclesPerSecond);
}

void Rtc::alarm_check(Cycles late) {
    // Without its lateness, the time is the second the event was due for; scheduling from there
    // keeps the checks on second boundaries.
    Cycles second = (clock_.now() - late) / kCyclesPerSecond;
    Fields f = now_fields();
    bool match = true;
    // All enabled fields must match together. With RTCALM = 0x43 only second and minute are
    // compared, so the alarm comes once an hour. The lookup in kAlarmField is needed because the
    // alarm has no day of the week: i = 4 is the month, field 5.
    for (int i = 0; i < 6; ++i) {
        if (!(reg(kRTCALM) & (1u << i))) continue;
        match = match && from_bcd(reg(kALMSEC + 4 * i)) == f[kAlarmField[i]];
    }
    if (match) intc_.request(Irq::RTC);
    clock_.schedule(alarm_event_, (second + 1) * kCyclesPerSecond);
}

void Rtc::update_tick(uint32_t old_ticnt) {
    uint32_t ticnt = reg(kTICNT);
    if (!kTickEnable.in(ticnt)) {
        clock_.cancel(tick_event_);
        return;
    }
    // Writing the same value again does not restart a running count.
    if (old_ticnt == ticnt && tick_event_.pending()) return;
    // Counts from the last edge of the 128 Hz clock, not from the write. With n = 3 and edge 10
    // just past, the request comes at edge 14 and then every 4 edges.
    Cycles edge = clock_.now() / kCyclesPerTick;
    clock_.schedule(tick_event_, (edge + kTickCount.get(ticnt) + 1) * kCyclesPerTick);
}

void Rtc::tick(Cycles late) {
    intc_.request(Irq::TICK);
    // Subtracting the lateness counts the next period from when this one was due, so delays do not
    // add up.
    clock_.schedule(tick_event_, clock_.now() - late + (kTickCount.get(reg(kTICNT)) + 1) * kCyclesPerTick);
}

void Rtc::check_gate() const { clock_power_.check_clocked(ClockPower::kRTC, "RTC"); }

const char* Rtc::calendar_register(uint32_t offset) const {
    return is_time(offset) || is_alarm(offset) ? register_name(offset) : nullptr;
}

// The time and alarm registers are open to the CPU only while RTCEN is set.
bool Rtc::closed(uint32_t offset, const char* access) const {
    const char* name = calendar_register(offset);
    if (!name || kRtcEn.in(reg(kRTCCON))) return false;
    reporter_.hardware_rule(std::string("RTC: ") + name + " " + access + " with RTCEN clear in RTCCON");
    return true;
}

uint32_t Rtc::read(uint32_t offset, unsigned size) {
    check_gate();
    closed(offset, "read");
    return RegisterBlock::read(offset, size);
}

void Rtc::write(uint32_t offset, uint32_t value, unsigned size) {
    check_gate();
    if (closed(offset, "written (ignored)")) return;
    RegisterBlock::write(offset, value, size);
}

uint32_t Rtc::on_read(uint32_t offset, uint32_t value) {
    // The stored register holds at most the last value written, so a time register is answered
    // from the computed calendar instead.
    return is_time(offset) ? to_bcd(now_fields()[(offset - kBCDSEC) / 4]) : value;
}

// Relies on reg() already holding the new value: set_field, update_alarm and update_tick read it
// from there, and only update_tick also needs the old one.
void Rtc::on_write(uint32_t offset, uint32_t old, uint32_t value) {
    if (is_time(offset)) {
        set_field(offset);
        return;
    }
    // Nothing to reschedule for a new alarm time: alarm_check reads these registers afresh each
    // second.
    if (is_alarm(offset)) {
        if (!is_bcd(reg(offset)))
            reporter_.guest_error(std::string("RTC: ") + register_name(offset) + " written with " + hex32(value) +
                                  ", not a BCD number");
        return;
    }
    switch (offset) {
        case kRTCCON:
            // Only bits that go from 0 to 1 are reported, so writing RTCCON again with the same
            // bits adds no report.
            if (kRtcconUnmodelled.get(value & ~old))
                reporter_.unimplemented("RTC: clock select, count select or clock reset in RTCCON " + hex32(value));
            break;
        case kRTCALM: update_alarm(); break;
        case kRTCRST:
            if (kRoundReset.in(value) && !kRoundReset.in(old))
                reporter_.unimplemented("RTC: round reset of the seconds in RTCRST " + hex32(value));
            break;
        case kTICNT: update_tick(old); break;
        default: break;
    }
}

}  // namespace vboard
