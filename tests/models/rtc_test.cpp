// The real-time clock through its registers on a manual clock.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "clock.h"
#include "clock_power.h"
#include "interrupt_controller.h"
#include "rtc.h"

namespace vboard {
namespace {

constexpr uint32_t RTCCON = 0x00, RTCALM = 0x10, ALMSEC = 0x14, RTCRST = 0x2C, BCDSEC = 0x30, TICNT = 0x4C;
constexpr uint32_t I_ISPC = 0x24;
constexpr Cycles kSecond = 64'000'000;

// Second, minute, hour, day of month, day of week, month, year: the BCD
// registers in address order.
using Bcd = std::array<uint32_t, 7>;

uint32_t bcd(int v) { return static_cast<uint32_t>(v / 10 * 16 + v % 10); }

class RtcModel : public ::testing::Test {
protected:
    Clock clock;
    Reporter reporter{clock};
    InterruptController intc{reporter};
    ClockPower clock_power{reporter};
    std::optional<Rtc> rtc;
    std::vector<std::string> reports;

    void SetUp() override {
        reporter.set_sink([this](const std::string& l) { reports.push_back(l); });
        rtc.emplace(reporter, clock, intc, clock_power, CalendarTime{});
    }
    void start_at(const CalendarTime& t) { rtc.emplace(reporter, clock, intc, clock_power, t); }
    void at(Cycles t) {
        clock.advance(t - clock.now());
        clock.run_due();
    }
    Bcd time() {
        Bcd b;
        for (size_t i = 0; i < b.size(); ++i) b[i] = rtc->read(BCDSEC + 4 * static_cast<uint32_t>(i), 4);
        return b;
    }
    void set_time(const Bcd& b) {
        rtc->write(RTCCON, 1, 4);
        for (size_t i = 0; i < b.size(); ++i) rtc->write(BCDSEC + 4 * static_cast<uint32_t>(i), b[i], 4);
        rtc->write(RTCCON, 0, 4);
    }
    bool requested(Irq source) {
        uint32_t bit = 1u << static_cast<int>(source);
        bool p = intc.pending() & bit;
        intc.write(I_ISPC, bit, 4);
        return p;
    }
};

// The chip's calendar, stepped a day at a time: two-digit years, February of
// 29 days whenever the year divides by 4 (00 included), weekdays 1..7.
struct Day {
    int year, mon, mday, wday;
    void next() {
        int length = 31;
        switch (mon) {
            case 2: length = year % 4 == 0 ? 29 : 28; break;
            case 4:
            case 6:
            case 9:
            case 11: length = 30; break;
            default: break;
        }
        wday = wday == 7 ? 1 : wday + 1;
        if (++mday <= length) return;
        mday = 1;
        if (++mon <= 12) return;
        mon = 1;
        year = (year + 1) % 100;
    }
};

TEST_F(RtcModel, CalendarCarriesEveryFieldOverNineYearsAndTheYearWrap) {
    start_at({2096, 1, 1, 0, 0, 0});  // a Sunday
    Day day{96, 1, 1, 1};
    int leap_days = 0;
    for (Cycles d = 0; day.year != 5; ++d, day.next()) {
        leap_days += day.mon == 2 && day.mday == 29;
        for (int hour = 0; hour < 24; ++hour) {
            Cycles hour_start = (d * 86400 + hour * 3600) * kSecond;
            Bcd date{0, 0, bcd(hour), bcd(day.mday), bcd(day.wday), bcd(day.mon), bcd(day.year)};
            at(hour_start);
            Bcd first = date;
            ASSERT_EQ(time(), first) << "day " << d << " hour " << hour;
            at(hour_start + 3599 * kSecond + kSecond - 1);
            Bcd last = date;
            last[0] = 0x59;
            last[1] = 0x59;
            ASSERT_EQ(time(), last) << "day " << d << " hour " << hour;
        }
    }
    EXPECT_EQ(leap_days, 3) << "96, 00 and 04 have a 29th of February";
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(RtcModel, StartsAtTheDefaultDateOnItsWeekday) {
    EXPECT_EQ(time(), (Bcd{0x00, 0x00, 0x00, 0x01, 0x03, 0x01, 0x13})) << "2013-01-01 was a Tuesday";
}

struct WrapCase {
    const char* name;
    Bcd written, second_later;
    friend void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }
};

class RtcWrap : public RtcModel, public ::testing::WithParamInterface<WrapCase> {};

// Written values count on from wherever they are; a field at or beyond its
// last value wraps with a carry, below its first value it steps to it.
TEST_P(RtcWrap, CountsOnFromAnyWrittenValue) {
    at(kSecond * 3 / 4);
    set_time(GetParam().written);
    EXPECT_EQ(time(), GetParam().written);
    at(kSecond - 1);
    EXPECT_EQ(time(), GetParam().written);
    at(kSecond);
    EXPECT_EQ(time(), GetParam().second_later) << "the crystal's second does not restart on a write";
    EXPECT_TRUE(reports.empty()) << reports.front();
}

INSTANTIATE_TEST_SUITE_P(Cases, RtcWrap,
                         ::testing::Values(WrapCase{"weekday_0_steps_to_1",
                                                    {0x59, 0x59, 0x23, 0x12, 0x00, 0x06, 0x13},
                                                    {0x00, 0x00, 0x00, 0x13, 0x01, 0x06, 0x13}},
                                           WrapCase{"weekday_7_wraps_to_1",
                                                    {0x59, 0x59, 0x23, 0x30, 0x07, 0x06, 0x13},
                                                    {0x00, 0x00, 0x00, 0x01, 0x01, 0x07, 0x13}},
                                           WrapCase{"february_31st_wraps",
                                                    {0x59, 0x59, 0x23, 0x31, 0x05, 0x02, 0x13},
                                                    {0x00, 0x00, 0x00, 0x01, 0x06, 0x03, 0x13}},
                                           WrapCase{"hour_25_wraps",
                                                    {0x59, 0x59, 0x25, 0x12, 0x02, 0x06, 0x13},
                                                    {0x00, 0x00, 0x00, 0x13, 0x03, 0x06, 0x13}},
                                           WrapCase{"month_13_has_31_days",
                                                    {0x59, 0x59, 0x23, 0x31, 0x02, 0x13, 0x13},
                                                    {0x00, 0x00, 0x00, 0x01, 0x03, 0x01, 0x14}},
                                           WrapCase{"year_99_wraps",
                                                    {0x59, 0x59, 0x23, 0x31, 0x05, 0x12, 0x99},
                                                    {0x00, 0x00, 0x00, 0x01, 0x06, 0x01, 0x00}},
                                           WrapCase{"minute_only",
                                                    {0x59, 0x41, 0x07, 0x01, 0x01, 0x01, 0x00},
                                                    {0x00, 0x42, 0x07, 0x01, 0x01, 0x01, 0x00}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The time and alarm registers answer only with RTCEN set: in strict mode a
// read or write without it is reported, and such a write is lost.
TEST_F(RtcModel, TimeAndAlarmRegistersNeedRtcEn) {
    static constexpr struct {
        const char* name;
        uint32_t offset, value;
    } kRegisters[] = {
        {"BCDSEC", 0x30, 0x45},  {"BCDMIN", 0x34, 0x45},  {"BCDHOUR", 0x38, 0x21}, {"BCDDAY", 0x3C, 0x28},
        {"BCDDATE", 0x40, 0x05}, {"BCDMON", 0x44, 0x11},  {"BCDYEAR", 0x48, 0x42}, {"ALMSEC", 0x14, 0x30},
        {"ALMMIN", 0x18, 0x30},  {"ALMHOUR", 0x1C, 0x12}, {"ALMDAY", 0x20, 0x15},  {"ALMMON", 0x24, 0x06},
        {"ALMYEAR", 0x28, 0x20},
    };
    reporter.set_strict(true);
    for (const auto& r : kRegisters) {
        reports.clear();
        uint32_t before = rtc->read(r.offset, 4);
        rtc->write(r.offset, r.value, 4);
        ASSERT_EQ(reports.size(), 2u) << r.name;
        EXPECT_NE(reports[0].find(std::string("hardware rule: RTC: ") + r.name + " read with RTCEN clear"),
                  std::string::npos)
            << reports[0];
        EXPECT_NE(reports[1].find(std::string(r.name) + " written (ignored) with RTCEN clear"), std::string::npos)
            << reports[1];
        rtc->write(RTCCON, 1, 4);
        EXPECT_EQ(rtc->read(r.offset, 4), before) << r.name << ": the write was lost";
        rtc->write(r.offset, r.value, 4);
        EXPECT_EQ(rtc->read(r.offset, 4), r.value) << r.name;
        rtc->write(RTCCON, 0, 4);
        EXPECT_EQ(reports.size(), 2u) << r.name << " with RTCEN set";
    }
    reports.clear();
    rtc->write(TICNT, 0x85, 4);
    rtc->write(RTCALM, 0x00, 4);
    rtc->write(RTCRST, 0x00, 4);
    rtc->read(TICNT, 4);
    EXPECT_TRUE(reports.empty()) << "the control registers need no RTCEN: " << reports.front();
}

TEST_F(RtcModel, ADigitAboveNineCountsAsNine) {
    rtc->write(RTCCON, 1, 4);
    rtc->write(BCDSEC, 0x5A, 4);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("not a BCD number"), std::string::npos) << reports[0];
    EXPECT_EQ(rtc->read(BCDSEC, 4), 0x59u);
}

class RtcTick : public RtcModel, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RtcTick, RequestsEveryNPlusOne128thsOfASecond) {
    const uint32_t n = GetParam();
    const Cycles edge = kSecond / 128, period = (n + 1) * edge;
    at(2 * edge + 1234);
    rtc->write(TICNT, 0x80 | n, 4);
    const Cycles first = (3 + n) * edge;  // the (n + 1)-th 128 Hz edge
    for (Cycles due = first; due < first + 3 * period; due += period) {
        at(due - 1);
        EXPECT_FALSE(requested(Irq::TICK)) << "before " << due;
        at(due);
        EXPECT_TRUE(requested(Irq::TICK)) << "at " << due;
    }
    rtc->write(TICNT, n, 4);
    at(clock.now() + 2 * period);
    EXPECT_FALSE(requested(Irq::TICK)) << "disabled";
}

INSTANTIATE_TEST_SUITE_P(Counts, RtcTick, ::testing::Values(0u, 68u, 127u));

struct AlarmCase {
    const char* name;
    uint32_t rtcalm;
    std::array<uint32_t, 6> alarm;  // ALMSEC..ALMYEAR
    std::vector<int> seconds;       // when it requests, from 12:29:00
    friend void PrintTo(const AlarmCase& c, std::ostream* os) { *os << c.name; }
};

class RtcAlarm : public RtcModel, public ::testing::WithParamInterface<AlarmCase> {};

TEST_P(RtcAlarm, RequestsOnTheSecondsItsEnabledFieldsMatch) {
    start_at({2013, 6, 12, 12, 29, 0});
    rtc->write(RTCCON, 1, 4);
    for (uint32_t i = 0; i < 6; ++i) rtc->write(ALMSEC + 4 * i, GetParam().alarm[i], 4);
    rtc->write(RTCCON, 0, 4);
    rtc->write(RTCALM, GetParam().rtcalm, 4);
    std::vector<int> seen;
    for (int s = 0; s <= 150; ++s) {
        at(s * kSecond);
        if (requested(Irq::RTC)) seen.push_back(s);
    }
    EXPECT_EQ(seen, GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtcAlarm,
    ::testing::Values(AlarmCase{"second_only_every_minute", 0x41, {0x30, 0, 0, 0, 0, 0}, {30, 90, 150}},
                      AlarmCase{"every_field", 0x7F, {0x05, 0x30, 0x12, 0x12, 0x06, 0x13}, {65}},
                      AlarmCase{"day_mismatch", 0x7D, {0x05, 0x30, 0x12, 0x01, 0x06, 0x13}, {}},
                      AlarmCase{"day_off", 0x77, {0x05, 0x30, 0x12, 0x01, 0x06, 0x13}, {65}},
                      AlarmCase{"without_almen", 0x3F, {0x05, 0x30, 0x12, 0x12, 0x06, 0x13}, {}},
                      AlarmCase{"no_field_enabled", 0x40, {0x05, 0x30, 0x12, 0x12, 0x06, 0x13}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RtcModel, ChipResetStopsTheTickButTheCalendarKeepsCounting) {
    set_time({0x58, 0x59, 0x23, 0x31, 0x02, 0x12, 0x13});
    rtc->write(RTCCON, 1, 4);
    rtc->write(TICNT, 0xFF, 4);
    rtc->write(RTCALM, 0x41, 4);
    at(kSecond * 3 / 2);
    rtc->reset();
    EXPECT_EQ(time(), (Bcd{0x59, 0x59, 0x23, 0x31, 0x02, 0x12, 0x13}));
    EXPECT_EQ(rtc->read(RTCCON, 4), 0u);
    EXPECT_EQ(rtc->read(TICNT, 4), 0u);
    EXPECT_EQ(rtc->read(RTCALM, 4), 0u);
    requested(Irq::TICK);
    at(kSecond * 5);
    EXPECT_EQ(time(), (Bcd{0x03, 0x00, 0x00, 0x01, 0x03, 0x01, 0x14}));
    EXPECT_FALSE(requested(Irq::TICK));
}

struct ParseCase {
    const char* text;
    bool valid;
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class RtcStartText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RtcStartText, AcceptsOnlyRealDatesOfTheCentury) {
    EXPECT_EQ(parse_calendar_time(GetParam().text).has_value(), GetParam().valid) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtcStartText,
    ::testing::Values(ParseCase{"2013-01-01 00:00:00", true}, ParseCase{"2012-02-29 23:59:59", true},
                      ParseCase{"2000-12-31 12:00:00", true}, ParseCase{"2099-12-31 23:59:59", true},
                      ParseCase{"2013-02-29 00:00:00", false}, ParseCase{"2013-04-31 00:00:00", false},
                      ParseCase{"2013-13-01 00:00:00", false}, ParseCase{"2013-00-10 00:00:00", false},
                      ParseCase{"2013-01-01 24:00:00", false}, ParseCase{"2013-01-01 00:60:00", false},
                      ParseCase{"1999-12-31 23:59:59", false}, ParseCase{"2100-01-01 00:00:00", false},
                      ParseCase{"2013-1-01 00:00:00", false}, ParseCase{"2013-01-01T00:00:00", false},
                      ParseCase{"2013-01-01 00:00:00 ", false}, ParseCase{"+013-01-01 00:00:00", false},
                      ParseCase{"", false}));

TEST(RtcStart, ParsedFields) {
    auto t = parse_calendar_time("2024-02-29 07:08:09");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->year, 2024);
    EXPECT_EQ(t->month, 2);
    EXPECT_EQ(t->day, 29);
    EXPECT_EQ(t->hour, 7);
    EXPECT_EQ(t->minute, 8);
    EXPECT_EQ(t->second, 9);
}

}  // namespace
}  // namespace vboard
