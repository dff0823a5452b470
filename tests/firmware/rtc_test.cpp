// The real-time clock driver on the real image: BCD conversion, the tick's
// open and close, and what start-up does with a tick already running.
#include "firmware.h"

#include <array>

namespace vboard::test {
namespace {

constexpr uint32_t INTMSK = 0x01E0000C;
constexpr uint32_t RTCCON = 0x01D70040, RTCALM = 0x01D70050, ALMSEC = 0x01D70054, RTCRST = 0x01D7006C,
                   BCDSEC = 0x01D70070, TICNT = 0x01D7008C;
constexpr uint32_t kTickSlot = 0x0C7FFF70;
constexpr uint32_t kTickBit = 1u << 20, kGlobalMask = 1u << 26;
constexpr uint32_t kTime = Firmware::kScratch;  // an rtc_time_t

// sec, min, hour, mday, wday, mon, year: the fields and their registers in one order.
using Fields = std::array<uint32_t, 7>;

class Rtc : public ::testing::Test {
protected:
    void SetUp() override {
        fw.boot();
        fw.take_console();
    }
    void put(const Fields& f) {
        for (uint32_t i = 0; i < 7; ++i) fw.board.write8(kTime + i, static_cast<uint8_t>(f[i]));
        fw.call("rtc_puttime", {kTime});
    }
    Fields get() {
        for (uint32_t i = 0; i < 7; ++i) fw.board.write8(kTime + i, 0xEE);
        fw.call("rtc_gettime", {kTime});
        Fields f;
        for (uint32_t i = 0; i < 7; ++i) f[i] = fw.board.read8(kTime + i);
        return f;
    }
    // A time or alarm register as a debugger reads it: through the bus, so
    // with RTCEN set meanwhile.
    uint32_t read_open(uint32_t address) {
        uint32_t rtccon = fw.board.read32(RTCCON);
        fw.board.write32(RTCCON, rtccon | 1);
        uint32_t v = fw.board.read32(address);
        fw.board.write32(RTCCON, rtccon);
        return v;
    }
    Fields registers() {
        Fields r;
        for (uint32_t i = 0; i < 7; ++i) r[i] = read_open(BCDSEC + 4 * i);
        return r;
    }
    Firmware fw;
};

// rtc_init's default date is replaced at once by the phone's own, whose
// weekday is left at 0, with the tick every 69/128 s.
TEST_F(Rtc, StartUpSetsThePhonesDateWithTheTickOnAndTheAlarmOff) {
    EXPECT_EQ(get(), (Fields{0, 29, 12, 12, 0, 6, 13}));
    EXPECT_EQ(fw.board.read32(TICNT), 0xC4u);
    EXPECT_EQ(fw.board.read32(RTCALM), 0u);
    EXPECT_EQ(fw.board.read32(RTCRST), 0u);
    EXPECT_EQ(fw.board.read32(RTCCON), 0u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(read_open(ALMSEC + 4 * i), 0u) << "alarm register " << i;
    EXPECT_TRUE(fw.reports.empty()) << fw.reports.front();
}

struct BcdCase {
    const char* name;
    Fields put, registers, got;
    friend void PrintTo(const BcdCase& c, std::ostream* os) { *os << c.name; }
};

class RtcBcd : public Rtc, public ::testing::WithParamInterface<BcdCase> {};

TEST_P(RtcBcd, PutWritesBcdAndGetReadsItBack) {
    put(GetParam().put);
    EXPECT_EQ(registers(), GetParam().registers);
    EXPECT_EQ(fw.board.read32(RTCCON), 0u) << "closed again";
    EXPECT_EQ(get(), GetParam().got);
    EXPECT_EQ(fw.board.read32(RTCCON), 0u);
    EXPECT_TRUE(fw.reports.empty()) << fw.reports.front();
}

INSTANTIATE_TEST_SUITE_P(Cases, RtcBcd,
                         ::testing::Values(BcdCase{"start_up_setting",
                                                   {0, 29, 12, 12, 0, 6, 13},
                                                   {0x00, 0x29, 0x12, 0x12, 0x00, 0x06, 0x13},
                                                   {0, 29, 12, 12, 0, 6, 13}},
                                           BcdCase{"largest_fields",
                                                   {59, 59, 23, 31, 7, 12, 99},
                                                   {0x59, 0x59, 0x23, 0x31, 0x07, 0x12, 0x99},
                                                   {59, 59, 23, 31, 7, 12, 99}},
                                           BcdCase{"year_above_99_keeps_two_digits",
                                                   {1, 2, 3, 4, 5, 6, 123},
                                                   {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x23},
                                                   {1, 2, 3, 4, 5, 6, 23}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rtc, TheClockCountsIntoALeapDay) {
    put({59, 59, 23, 28, 3, 2, 12});
    fw.board.run_for(from_ms(1000));
    EXPECT_EQ(get(), (Fields{0, 0, 0, 29, 4, 2, 12}));
}

// Calls that straddle the turn of a second at every point of their reads.
TEST_F(Rtc, GetTimeNeverMixesTheTwoSidesOfACarry) {
    constexpr Cycles kSecond = 64'000'000;
    const Fields before{59, 59, 23, 31, 3, 12, 13}, after{0, 0, 0, 1, 4, 1, 14};
    for (Cycles early = 0; early <= 1000; early += 25) {
        Cycles turn = (fw.board.now() / kSecond + 2) * kSecond;
        fw.board.run_until(turn - kSecond / 2);
        put(before);
        fw.board.run_until(turn - early);
        Fields got = get();
        EXPECT_TRUE(got == before || got == after) << "called " << early << " cycles before the carry";
    }
}

struct TickCase {
    uint32_t tick_count, ticnt, n;
    friend void PrintTo(const TickCase& c, std::ostream* os) { *os << "tick_count " << c.tick_count; }
};

class RtcOpen : public Rtc, public ::testing::WithParamInterface<TickCase> {};

// The handler is a fatal-trap handler of another source, so that the console
// shows when the first tick reached it.
TEST_P(RtcOpen, InstallsUnmasksAndTicksEveryNPlusOne128ths) {
    const TickCase& c = GetParam();
    uint32_t marker = fw.sym("ISR_EINT0_dummy");
    fw.call("rtc_open", {marker, c.tick_count});
    EXPECT_EQ(fw.board.read32(kTickSlot), marker);
    EXPECT_EQ(fw.board.read32(INTMSK) & (kTickBit | kGlobalMask), 0u);
    EXPECT_EQ(fw.board.read32(TICNT), c.ticnt);
    fw.board.run_for(from_us(1e6 * c.n / 128));
    EXPECT_EQ(fw.take_console(), "") << "no tick before " << c.n << "/128 s";
    fw.board.run_for(from_us(1e6 / 128) + from_ms(3));  // the tick, then the message's 18 characters
    EXPECT_EQ(fw.take_console(), "Fatal error EINT0\n\r");
}

INSTANTIATE_TEST_SUITE_P(Counts, RtcOpen,
                         ::testing::Values(TickCase{196, 0xC4, 68}, TickCase{127, 0xFF, 127}, TickCase{0, 0x80, 0}));

TEST_F(Rtc, CloseStopsTheTickMasksEverySourceAndEmptiesTheSlot) {
    fw.call("rtc_open", {fw.sym("ISR_EINT0_dummy"), 0});
    fw.call("rtc_close");
    EXPECT_EQ(fw.board.read32(TICNT), 0u);
    EXPECT_EQ(fw.board.read32(INTMSK) & (kTickBit | kGlobalMask), kTickBit | kGlobalMask);
    EXPECT_EQ(fw.board.read32(kTickSlot), 0u);
    fw.board.run_for(from_ms(1000));
    EXPECT_EQ(fw.take_console(), "");
}

TEST_F(Rtc, ACalendarOnBatteryOutlivesAChipReset) {
    put({58, 59, 23, 31, 3, 12, 13});
    fw.board.run_for(from_ms(1500));
    fw.board.power_on();
    EXPECT_EQ(registers(), (Fields{0x59, 0x59, 0x23, 0x31, 0x03, 0x12, 0x13}));
    fw.boot();
    EXPECT_EQ(get(), (Fields{0, 29, 12, 12, 0, 6, 13})) << "until start-up sets its own date";
}

TEST(RtcStartUp, ATickLeftRunningIsStoppedThenRestartedAtThePhonesRate) {
    Firmware fw;
    fw.board.write32(TICNT, 0x80);
    ASSERT_TRUE(fw.board.run_to(fw.sym("reloj_init"), from_ms(5000)));
    EXPECT_EQ(fw.board.read32(TICNT), 0u);
    ASSERT_TRUE(fw.board.run_to(fw.sym("teclado_init"), from_ms(100)));
    EXPECT_EQ(fw.board.read32(TICNT), 0xC4u);
    fw.board.run_for(from_ms(100));
    EXPECT_EQ(fw.take_console(), "");
}

// The monitor ran for a while with the tick on: a tick is pending when the
// image starts, and it is taken right after the store that turns the
// interrupt controller on, before rtc_init could stop it, and before the
// ports are set up: the message goes out on the monitor's UART set-up, but the
// LED pins still have their reset function, so no LED lights, as on the chip.
TEST(RtcStartUp, APendingTickIsFatal) {
    Firmware fw;
    fw.board.write32(TICNT, 0x80);
    fw.board.clock().advance(from_ms(10));
    fw.board.clock().run_due();
    fw.board.run_for(from_ms(50));
    EXPECT_EQ(fw.take_console(), "Fatal error TICK\n\r");
    EXPECT_FALSE(fw.board.leds().lit(Leds::Which::Left));
}

}  // namespace
}  // namespace vboard::test
