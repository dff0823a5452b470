// The PWM timers through their registers on a manual clock.
#include <gtest/gtest.h>

#include "clock.h"
#include "clock_power.h"
#include "interrupt_controller.h"
#include "pwm_timers.h"

namespace vboard {
namespace {

constexpr uint32_t TCFG0 = 0x00, TCFG1 = 0x04, TCON = 0x08, I_ISPC = 0x24, CLKCON = 0x04;
constexpr uint32_t TCNTB[6] = {0x0C, 0x18, 0x24, 0x30, 0x3C, 0x48};
// Timer 5 breaks the pattern: its observation register comes 4 bytes after its count buffer,
// against 8 for the others, so the offsets are tabulated instead of computed.
constexpr uint32_t TCNTO[6] = {0x14, 0x20, 0x2C, 0x38, 0x44, 0x4C};
// TCON: start is bit 0 of each timer's field, manual update bit 1; auto-reload
// is bit 3, but bit 2 for timer 5, which has no inverter.
constexpr unsigned kTconShift[6] = {0, 8, 12, 16, 20, 24};
// The enumerator's value is the timer's bit number in the interrupt controller, which requested()
// relies on.
constexpr Irq kIrq[6] = {Irq::TIMER0, Irq::TIMER1, Irq::TIMER2, Irq::TIMER3, Irq::TIMER4, Irq::TIMER5};

class PwmModel : public ::testing::Test {
protected:
    Clock clock;
    Reporter reporter{clock};
    InterruptController intc{reporter};
    ClockPower clock_power{reporter};
    PwmTimers pwm{reporter, clock, intc, clock_power};
    std::vector<std::string> reports;

    void SetUp() override {
        reporter.set_sink([this](const std::string& l) { reports.push_back(l); });
    }
    // Counts can be read after the time moves, but run_due is called as well so that events due by
    // then, such as interrupt requests, are carried out.
    void advance(Cycles c) {
        clock.advance(c);
        clock.run_due();
    }
    uint32_t tcnto(int n) { return pwm.read(TCNTO[n], 4); }
    // Whether timer n requested its interrupt since the last look; clears the request.
    bool requested(int n) {
        uint32_t bit = 1u << static_cast<int>(kIrq[n]);
        bool p = intc.pending() & bit;
        // Clearing here makes each call answer for the time since the one before, so a second call
        // in a row tells whether a further request came.
        intc.write(I_ISPC, bit, 4);
        return p;
    }
    // This writes the whole register, so the fields of the other timers become 0 and those timers
    // stop. Tests using it run one timer at a time.
    void tcon(int n, uint32_t bits) { pwm.write(TCON, bits << kTconShift[n], 4); }
    // The count reaches the counter only through the manual update, so that bit is set before the
    // start. The second write clears it again and starts the timer, with the reload bit at its own
    // place for timer 5.
    void load_and_start(int n, uint32_t count, bool reload = false) {
        pwm.write(TCNTB[n], count, 4);
        tcon(n, 0x2);
        tcon(n, 0x1 | (reload ? (n == 5 ? 0x4 : 0x8) : 0));
    }
};

struct OneShotCase {
    const char* name;
    int timer;
    uint32_t tcfg0, tcfg1;  // the other timers' fields hold other values
    uint32_t count;
    Cycles period;  // MCLK cycles per count
    friend void PrintTo(const OneShotCase& c, std::ostream* os) { *os << c.name; }
};

class PwmOneShot : public PwmModel, public ::testing::WithParamInterface<OneShotCase> {};

// A count of N at P cycles each reaches 0 after exactly N * P cycles. The advances stop one cycle
// short of the first and last steps, then take that cycle, so a rate or phase off by one fails.
// The count must be at least 2 for these steps to work out.
TEST_P(PwmOneShot, CountsDownAtItsRateAndRequestsOnceAtZero) {
    const OneShotCase& c = GetParam();
    int n = c.timer;
    pwm.write(TCFG0, c.tcfg0, 4);
    pwm.write(TCFG1, c.tcfg1, 4);
    load_and_start(n, c.count);
    EXPECT_EQ(tcnto(n), c.count);
    advance(c.period - 1);
    EXPECT_EQ(tcnto(n), c.count) << "the first step comes one full timer clock after the start";
    advance(1);
    EXPECT_EQ(tcnto(n), c.count - 1);
    advance(c.period * (c.count - 1) - 1);
    EXPECT_EQ(tcnto(n), 1u);
    EXPECT_FALSE(requested(n));
    advance(1);
    EXPECT_EQ(tcnto(n), 0u);
    EXPECT_TRUE(requested(n));
    advance(c.period * 100'000);
    EXPECT_EQ(tcnto(n), 0u) << "one-shot: stays at 0";
    EXPECT_FALSE(requested(n)) << "and requests only once";
    for (int other = 0; other < 6; ++other) {
        if (other != n) {
            EXPECT_FALSE(requested(other)) << "timer " << other;
        }
    }
    // The streamed text is evaluated only if the check fails, when the list has a first entry.
    EXPECT_TRUE(reports.empty()) << reports.front();
}

// The period is (prescaler + 1) times the divider. TCFG0 has a byte for timers 0 and 1, one for 2
// and 3, and one for 4 and 5; TCFG1 has four bits per timer, where 0 to 4 divide by 2, 4, 8, 16
// and 32. For t3_tenth_ms, the middle byte 0xC7 gives 200 and digit 3 of 0x24321, a 4, gives 32.
INSTANTIATE_TEST_SUITE_P(Rates, PwmOneShot,
                         ::testing::Values(OneShotCase{"t3_mclk_half", 3, 0x55002A, 0x320104, 32000, 2},
                                           OneShotCase{"t3_tenth_ms", 3, 0x11C722, 0x24321, 0xFFFF, 200 * 32},
                                           OneShotCase{"t0_prescaler0_quarter", 0, 0x7F3303, 0x22221, 100, 4 * 4},
                                           OneShotCase{"t1_prescaler0_eighth", 1, 0x000009, 0x00020, 7, 10 * 8},
                                           OneShotCase{"t2_prescaler1_sixteenth", 2, 0xEE01EE, 0x44344, 1000, 2 * 16},
                                           OneShotCase{"t4_prescaler2_thirtysecond", 4, 0x0203FF, 0x040000, 5, 3 * 32},
                                           OneShotCase{"t5_prescaler2_max", 5, 0xFF0000, 0x100000, 0xFFFF, 256 * 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PwmModel, AutoReloadTakesTheCountBufferOneClockAfterZero) {
    // Timer 1 at MCLK/2; TCNTB1 changed mid-period applies from the next reload.
    load_and_start(1, 4, true);
    std::vector<uint32_t> counts;
    std::vector<Cycles> requests;
    for (Cycles t = 0; t < 30; ++t) {
        // The write falls in the period from 10 to 19, which still runs down from 4; the reload at
        // 20 takes the 1. Periods last (count + 1) * 2 cycles, so requests come at 8 and 18, then
        // every 4 cycles from 22.
        if (t == 12) pwm.write(TCNTB[1], 1, 4);
        counts.push_back(tcnto(1));
        if (requested(1)) requests.push_back(t);
        advance(1);
    }
    std::vector<uint32_t> expected = {4, 4, 3, 3, 2, 2, 1, 1, 0, 0, 4, 4, 3, 3, 2,
                                      2, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1};
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(requests, (std::vector<Cycles>{8, 18, 22, 26}));
}

TEST_F(PwmModel, TimerFiveReloadsThroughItsOwnBit) {
    load_and_start(5, 2, true);
    advance(4);
    EXPECT_TRUE(requested(5));
    // Zero was reached at cycle 4, and a period is (2 + 1) * 2 = 6 cycles, so the next zero is at
    // 10. The reload follows one count later, at 12.
    advance(6);
    EXPECT_TRUE(requested(5)) << "period of TCNTB + 1 counts";
    EXPECT_EQ(tcnto(5), 0u);
    advance(2);
    EXPECT_EQ(tcnto(5), 2u);
}

TEST_F(PwmModel, StoppedTimerHoldsItsCountAndContinuesWhenStarted) {
    load_and_start(4, 100);
    // At 2 cycles per count, 21 cycles make ten whole steps and leave one cycle over.
    advance(21);
    EXPECT_EQ(tcnto(4), 90u);
    tcon(4, 0x0);
    advance(1000);
    EXPECT_EQ(tcnto(4), 90u);
    EXPECT_FALSE(requested(4));
    tcon(4, 0x1);
    advance(2);
    EXPECT_EQ(tcnto(4), 89u);
    advance(2 * 89);
    EXPECT_EQ(tcnto(4), 0u);
    EXPECT_TRUE(requested(4));
}

TEST_F(PwmModel, ManualUpdateLoadsTheSixteenBitBufferAtOnce) {
    // Only the low 16 bits are kept: 70000 - 65536 = 4464.
    pwm.write(TCNTB[3], 70000, 4);
    EXPECT_EQ(pwm.read(TCNTB[3], 4), 4464u) << "16-bit register";
    EXPECT_EQ(tcnto(3), 0u) << "not loaded before the manual update";
    tcon(3, 0x2);
    EXPECT_EQ(tcnto(3), 4464u);
    tcon(3, 0x1);
    advance(200);
    EXPECT_EQ(tcnto(3), 4364u);
    pwm.write(TCNTB[3], 50, 4);
    // The update bit reloads a running counter without waiting for zero; clearing it afterwards
    // leaves the timer running from 50.
    tcon(3, 0x3);  // update while running
    EXPECT_EQ(tcnto(3), 50u);
    tcon(3, 0x1);
    advance(100);
    EXPECT_EQ(tcnto(3), 0u);
    EXPECT_TRUE(requested(3));
}

// The 100 cycles before the change count 50 steps of 2, and those steps stand. The remaining 949
// counts take 4 cycles each, so the request must move to the new time instead of coming when the
// old rate would have brought it.
TEST_F(PwmModel, PrescalerChangeAppliesFromTheWrite) {
    load_and_start(2, 1000);
    advance(100);
    EXPECT_EQ(tcnto(2), 950u);
    pwm.write(TCFG0, 0x0100, 4);  // prescaler 1 = 1: four cycles per count
    advance(3);
    EXPECT_EQ(tcnto(2), 950u);
    advance(1);
    EXPECT_EQ(tcnto(2), 949u);
    advance(4 * 949 - 1);
    EXPECT_FALSE(requested(2));
    advance(1);
    EXPECT_TRUE(requested(2));
}

TEST_F(PwmModel, ObservationRegistersIgnoreWrites) {
    load_and_start(0, 10);
    // The writes must neither change a running count nor be reported.
    for (int n = 0; n < 6; ++n) pwm.write(TCNTO[n], 0, 4);
    EXPECT_EQ(tcnto(0), 10u);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(PwmModel, ReportsWhatItDoesNotModel) {
    pwm.write(TCFG1, 0x500, 4);  // timer 2 on an external clock
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("external clock input for timer 2"), std::string::npos) << reports[0];
    load_and_start(2, 10);
    advance(1000);
    EXPECT_EQ(tcnto(2), 10u) << "nothing drives the external clock";
    // Timer 2 still selects the external clock in this value, but only the new DMA selection in
    // bits 27:24 adds a report.
    pwm.write(TCFG1, 0x1000500, 4);
    ASSERT_EQ(reports.size(), 2u) << "reported once per selection";
    EXPECT_NE(reports[1].find("DMA"), std::string::npos) << reports[1];
    pwm.write(TCON, 0x10, 4);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_NE(reports[2].find("dead zone"), std::string::npos) << reports[2];
}

TEST_F(PwmModel, AccessWithTheTimerClockOffIsReportedInEveryRun) {
    // The timer's bit is the only one cleared, so the report can come from nothing but the gated
    // clock.
    clock_power.write(CLKCON, 0x7FF8 & ~ClockPower::kPWMTimer, 4);
    pwm.read(TCNTO[3], 4);
    ASSERT_EQ(reports.size(), 1u) << "a guest error, reported outside strict mode too";
    EXPECT_NE(reports[0].find("CLKCON bit 3 clear"), std::string::npos) << reports[0];
}

}  // namespace
}  // namespace vboard
