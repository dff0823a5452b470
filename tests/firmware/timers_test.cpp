// Timer-3 delays, stopwatch and time-out, the calibrated software delays and
// the timer interrupt install/remove operations, on the real image.
#include "firmware.h"

#include <functional>
#include <string>
#include <tuple>

namespace vboard::test {
namespace {

// Calls firmware functions by symbol name on a simulated board and judges them by the virtual time
// that passes, the registers they leave and the console text they cause. Most suites share one
// fixture, which boots the image and drains the console before each test. The software-delay
// suites build their own board instead, because they vary the instruction cost or stop before
// start-up has calibrated the loop. The interrupt suites drive the timer and tick registers
// directly and use the firmware's fatal-trap handlers as probes, since the text such a handler
// prints shows which one ran.
constexpr uint32_t INTMSK = 0x01E0000C, TCFG0 = 0x01D50000, TCFG1 = 0x01D50004, TCON = 0x01D50008, TCNTO3 = 0x01D50038;
constexpr uint32_t kGlobalMask = 1u << 26;

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        fw.boot();
        // Drains the boot messages, because later tests compare the console text for exact
        // equality.
        fw.take_console();
    }
    // Virtual time the call takes.
    Cycles timed(const std::string& function, std::vector<uint32_t> args = {}) {
        Cycles start = fw.board.now();
        fw.call(function, args, from_ms(20'000));
        // The difference includes the overhead of the call itself, so the upper bounds in the
        // tests leave some slack.
        return fw.board.now() - start;
    }
    Firmware fw;
};

class TimerDelay : public Timers, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(TimerDelay, WaitsTheMillisecondsOfTimer3) {
    uint32_t n = GetParam();
    Cycles took = timed("timer3_delay_ms", {n});
    EXPECT_GE(took, from_ms(n));
    // The slack grows with n: 250 ms may take 1.25 ms + 10 us longer, about half a percent.
    EXPECT_LE(took, from_ms(n) + n * from_us(5) + from_us(10)) << "a few instructions per millisecond on top";
}

INSTANTIATE_TEST_SUITE_P(Milliseconds, TimerDelay, ::testing::Values(1u, 250u, 700u));

class ZeroDelay : public Timers, public ::testing::WithParamInterface<const char*> {};

// Zero is the edge where a loop that waits or counts down before testing would wait a whole unit
// or wrap round. The 10 us limit is far below even one millisecond, so a single extra wait shows.
TEST_P(ZeroDelay, ReturnsAtOnce) { EXPECT_LT(timed(GetParam(), {0}), from_us(10)); }

INSTANTIATE_TEST_SUITE_P(Functions, ZeroDelay,
                         ::testing::Values("timer3_delay_ms", "timer3_delay_s", "sw_delay_ms", "sw_delay_s"));

TEST_F(Timers, DelaySecondsWaitOnTimer3) {
    Cycles took = timed("timer3_delay_s", {2});
    EXPECT_GE(took, from_ms(2000));
    // The slack is a flat 20 us here. The per-millisecond allowance above would come to about 10
    // ms for the same 2000 ms.
    EXPECT_LE(took, from_ms(2000) + from_us(20));
}

struct StopwatchCase {
    const char* name;
    // Virtual time between the start and stop calls, and the count that stop must return, in units
    // of 100 us.
    Cycles running;
    uint32_t units;
    friend void PrintTo(const StopwatchCase& c, std::ostream* os) { *os << c.name; }
};

class Stopwatch : public Timers, public ::testing::WithParamInterface<StopwatchCase> {};

TEST_P(Stopwatch, CountsTenthsOfAMillisecondUpTo65535) {
    fw.call("timer3_start");
    fw.board.run_for(GetParam().running);
    EXPECT_EQ(fw.call("timer3_stop"), GetParam().units);
    // Bit 16 is the start bit of timer 3's field in TCON.
    EXPECT_EQ(fw.board.read32(TCON) & (1u << 16), 0u) << "timer 3 stopped";
}

// The middle cases end half a unit past a count, so the few instructions around the calls cannot
// tip the result: 123450 us is 1234.5 units and reads 1234. The last case would be 70000 units,
// and must stay at 65535 instead of wrapping to 4464.
INSTANTIATE_TEST_SUITE_P(Cases, Stopwatch,
                         ::testing::Values(StopwatchCase{"at_once", 0, 0},
                                           StopwatchCase{"tenths", from_us(123'450), 1234},
                                           StopwatchCase{"just_below_the_top", from_us(6'553'450), 65534},
                                           StopwatchCase{"beyond_6_5535_s", from_ms(7'000), 65535}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TimeoutCase {
    const char* name;
    uint32_t argument;
    // Offsets from the return of the start call, half a unit before and after the expiry: for one
    // unit (100 us) they are 50 us and 150 us.
    Cycles still_running, run_out;
    friend void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }
};

class Timeout : public Timers, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(Timeout, RunsForItsTenthsOfAMillisecond) {
    const TimeoutCase& c = GetParam();
    fw.call("timer3_start_timeout", {c.argument});
    Cycles start = fw.board.now();
    // Both checks run to an absolute time, so the cycles spent in the first timer3_timeout call do
    // not push the second check later.
    fw.board.run_until(start + c.still_running);
    EXPECT_EQ(fw.call("timer3_timeout"), 1u);
    fw.board.run_until(start + c.run_out);
    EXPECT_EQ(fw.call("timer3_timeout"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Timeout,
                         ::testing::Values(TimeoutCase{"one_second", 10000, from_us(999'950), from_us(1'000'050)},
                                           TimeoutCase{"one_unit", 1, from_us(50), from_us(150)},
                                           // 10000 x 7 does not fit the 16-bit count: 70000 - 65536 = 4464 units.
                                           TimeoutCase{"seven_seconds_cut_to_16_bits", 70000, from_us(446'350),
                                                       from_us(446'450)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Timers, ZeroTimeoutHasRunOutAtOnce) {
    fw.call("timer3_start");
    fw.board.run_for(from_ms(10));
    fw.call("timer3_stop");
    // Without a leftover count the final check would prove nothing: an implementation that merely
    // looked for a zero counter would pass by luck. With one, a time-out of 0 has to deal with the
    // old value.
    ASSERT_NE(fw.board.read32(TCNTO3), 0u) << "the stopwatch leaves a count behind";
    EXPECT_LT(timed("timer3_start_timeout", {0}), from_us(10));
    EXPECT_EQ(fw.call("timer3_timeout"), 0u);
}

// The parameter is the cycle cost of an instruction. It has to be set when the board is built, so
// this suite does without the shared fixture.
class SwDelay : public ::testing::TestWithParam<unsigned> {};

// The loop is measured against timer 3 at start-up, so its delays hold
// whatever an instruction costs.
TEST_P(SwDelay, CalibratedAgainstTimer3) {
    Firmware fw({.cycles_per_instruction = GetParam(), .strict = true});
    fw.boot();
    uint32_t loop_ms = fw.var32("loop_ms");
    // Zero is the uncalibrated state, in which the delays return at once, so the measurements
    // below would be meaningless.
    ASSERT_GT(loop_ms, 0u);
    EXPECT_EQ(fw.var32("loop_s"), loop_ms * 1000);
    for (auto [function, n, ms] : {std::tuple{"sw_delay_ms", 100u, 100.0}, std::tuple{"sw_delay_s", 1u, 1000.0}}) {
        Cycles start = fw.board.now();
        fw.call(function, {n});
        // Converted to double so that the ratio below is not an integer division, which would cut
        // 0.99 down to 0.
        double took = static_cast<double>(fw.board.now() - start);
        // One percent either way: 1 ms on the 100 ms delay, 10 ms on the one-second delay.
        EXPECT_NEAR(took / from_ms(ms), 1.0, 0.01) << function;
    }
}

// A fixed loop count could suit at most one of these costs, so passing all three needs a real
// calibration.
INSTANTIATE_TEST_SUITE_P(CyclesPerInstruction, SwDelay, ::testing::Values(2u, 5u, 11u));

TEST(SwDelayBeforeCalibration, ReturnsAtOnce) {
    Firmware fw;
    // Stops at the entry of timers_init, before the loop count has been measured. A full boot
    // would already have set it.
    ASSERT_TRUE(fw.board.run_to(fw.sym("timers_init"), from_ms(100)));
    EXPECT_EQ(fw.var32("loop_ms"), 0u);
    Cycles start = fw.board.now();
    fw.call("sw_delay_s", {3});
    EXPECT_LT(fw.board.now() - start, from_us(10));
}

// Timer N: its slot and INTMSK/I_ISPC bit.
struct TimerSource {
    int n;
    // Both fall as n rises: the slot is 0x0C7FFF54 - 4n and the bit 13 - n, so timer 5 has
    // 0x0C7FFF40 and bit 8.
    uint32_t slot, bit;
    friend void PrintTo(const TimerSource& c, std::ostream* os) { *os << "timer " << c.n; }
};

class TimerInterrupt : public Timers, public ::testing::WithParamInterface<TimerSource> {
protected:
    // Builds the firmware's symbol names: name(3, "_open") gives "timer3_open" and dummy(3) gives
    // "ISR_TIMER3_dummy".
    std::string name(int n, const char* op) { return "timer" + std::to_string(n) + op; }
    std::string dummy(int n) { return "ISR_TIMER" + std::to_string(n) + "_dummy"; }
};

// Opened with another timer's fatal-trap handler, so that the message names
// the handler that the slot now holds.
TEST_P(TimerInterrupt, OpenInstallsAndUnmasksAndTheTimerReachesTheHandler) {
    const TimerSource& t = GetParam();
    // The modulo wraps timer 5 round to timer 0, so the handler is never the timer's own.
    int other = (t.n + 1) % 6;
    fw.call(name(t.n, "_open"), {fw.sym(dummy(other))});
    EXPECT_EQ(fw.board.read32(t.slot), fw.sym(dummy(other)));
    // Both the timer's own mask bit and the global one must be clear, or the request would not get
    // through.
    EXPECT_EQ(fw.board.read32(INTMSK) & ((1u << t.bit) | kGlobalMask), 0u);

    // A table, because the fields are not evenly spaced: timer 1 starts at bit 8, not 4.
    static constexpr unsigned kTconShift[6] = {0, 8, 12, 16, 20, 24};
    fw.board.write32(0x01D5000C + 0x0C * static_cast<uint32_t>(t.n), 10);  // TCNTBn; TCNTB5 at 0x48 fits too
    // The manual update loads the count first; the second write clears it and starts the timer.
    // Auto-reload stays off, so the timer expires once and the message can be compared exactly.
    fw.board.write32(TCON, 0x2u << kTconShift[t.n]);
    fw.board.write32(TCON, 0x1u << kTconShift[t.n]);
    fw.board.run_for(from_ms(20));
    EXPECT_EQ(fw.take_console(), "Fatal error TIMER" + std::to_string(other) + "\n\r");
}

TEST_P(TimerInterrupt, ClosePutsTheFatalTrapBackAndMasks) {
    const TimerSource& t = GetParam();
    // Opened with a foreign handler first, so that finding the timer's own trap in the slot
    // afterwards proves that the close wrote it.
    fw.call(name(t.n, "_open"), {fw.sym(dummy((t.n + 1) % 6))});
    fw.call(name(t.n, "_close"));
    EXPECT_EQ(fw.board.read32(t.slot), fw.sym(dummy(t.n)));
    EXPECT_NE(fw.board.read32(INTMSK) & (1u << t.bit), 0u);
}

INSTANTIATE_TEST_SUITE_P(Timers, TimerInterrupt,
                         ::testing::Values(TimerSource{0, 0x0C7FFF54, 13}, TimerSource{1, 0x0C7FFF50, 12},
                                           TimerSource{2, 0x0C7FFF4C, 11}, TimerSource{3, 0x0C7FFF48, 10},
                                           TimerSource{4, 0x0C7FFF44, 9}, TimerSource{5, 0x0C7FFF40, 8}),
                         [](const auto& info) { return "timer" + std::to_string(info.param.n); });

// What a call may change in TCFG0, TCFG1 and TCON: the timer-3 functions
// timer 3's fields and prescaler 1 (shared with timer 2), the opens nothing.
struct SettingsCase {
    const char* name;
    const char* function;
    std::vector<uint32_t> args;  // for an open: the handler's address
    // Masks of the bits the call may change; 0 means that the whole register must come back as it
    // was.
    uint32_t tcfg0, tcfg1, tcon;
    friend void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }
};

class OtherTimersSettings : public Timers, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(OtherTimersSettings, SurviveTheCall) {
    const SettingsCase& c = GetParam();
    // Prescalers 0 and 2 and the dead zone length; the dividers of timers 0,
    // 1, 2, 4 and 5; the inverters and auto-reloads of the others in TCON.
    constexpr uint32_t kTcfg0 = 0xA5C3005A, kTcfg1 = 0x00421340, kTcon = 0x04C0CC0C;
    fw.board.write32(TCFG0, kTcfg0);
    fw.board.write32(TCFG1, kTcfg1);
    // The pattern sets no start or manual-update bit, so no timer runs because of it.
    fw.board.write32(TCON, kTcon);
    std::vector<uint32_t> args = c.args;
    // A handler's address is known once the image is loaded, so the table leaves it empty and it
    // is looked up here.
    if (std::string(c.function).ends_with("_open")) args = {fw.sym("ISR_EINT0_dummy")};
    fw.call(c.function, args, from_ms(20'000));
    // The permitted bits are dropped from both sides, so a difference in any other bit fails the
    // test.
    EXPECT_EQ(fw.board.read32(TCFG0) & ~c.tcfg0, kTcfg0 & ~c.tcfg0);
    EXPECT_EQ(fw.board.read32(TCFG1) & ~c.tcfg1, kTcfg1 & ~c.tcfg1);
    EXPECT_EQ(fw.board.read32(TCON) & ~c.tcon, kTcon & ~c.tcon);
}

constexpr uint32_t kPrescaler1 = 0x0000FF00, kMux3 = 0x0000F000, kTimer3Tcon = 0x000F0000;

INSTANTIATE_TEST_SUITE_P(
    Calls, OtherTimersSettings,
    ::testing::Values(
        SettingsCase{"timer3_start", "timer3_start", {}, kPrescaler1, kMux3, kTimer3Tcon},
        SettingsCase{"timer3_stop", "timer3_stop", {}, kPrescaler1, kMux3, kTimer3Tcon},
        SettingsCase{"timer3_start_timeout", "timer3_start_timeout", {10}, kPrescaler1, kMux3, kTimer3Tcon},
        SettingsCase{"timer3_start_timeout_0", "timer3_start_timeout", {0}, kPrescaler1, kMux3, kTimer3Tcon},
        SettingsCase{"timer3_delay_ms", "timer3_delay_ms", {2}, kPrescaler1, kMux3, kTimer3Tcon},
        SettingsCase{"timer3_delay_s", "timer3_delay_s", {1}, kPrescaler1, kMux3, kTimer3Tcon},
        SettingsCase{"timer0_open", "timer0_open", {}, 0, 0, 0},
        SettingsCase{"timer1_open", "timer1_open", {}, 0, 0, 0},
        SettingsCase{"timer2_open", "timer2_open", {}, 0, 0, 0},
        SettingsCase{"timer3_open", "timer3_open", {}, 0, 0, 0},
        SettingsCase{"timer4_open", "timer4_open", {}, 0, 0, 0},
        SettingsCase{"timer5_open", "timer5_open", {}, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A request left pending from before the open must not reach the new
// handler. The open runs with IRQs off in CPSR, so that the request meets the
// handler only if the open left it pending, whether it unmasks before or
// after it clears I_ISPC.
struct StaleCase {
    const char* name;
    uint32_t bit;                            // in INTMSK and INTPND
    std::function<void(Firmware&)> request;  // makes the source request while it is masked
    // Hides the differing signatures: rtc_open takes a tick count besides the handler.
    std::function<void(Firmware&, uint32_t handler)> open;
    friend void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }
};

class StaleRequest : public Timers, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleRequest, IsClearedByTheOpen) {
    const StaleCase& c = GetParam();
    // Masked first, so that the request stays pending instead of being served before the open.
    fw.board.write32(INTMSK, fw.board.read32(INTMSK) | (1u << c.bit));
    c.request(fw);
    ASSERT_NE(fw.board.read32(0x01E00004) & (1u << c.bit), 0u) << "no request to go stale";
    uint32_t cpsr = fw.board.cpu().cpsr();
    fw.board.cpu().set_cpsr(cpsr | kCpsrI);
    c.open(fw, fw.sym("ISR_EINT0_dummy"));
    // With IRQs allowed again, a request that survived the open would now reach the handler and
    // print its message within the run below.
    fw.board.cpu().set_cpsr(cpsr);
    fw.board.run_for(from_ms(5));
    EXPECT_EQ(fw.take_console(), "") << "the stale request reached the handler";
}

// Timer n runs once to zero, then stops.
StaleCase timer_case(const char* name, int n) {
    static constexpr unsigned kTconShift[6] = {0, 8, 12, 16, 20, 24};
    // Timer 0 has bit 13 and timer 5 bit 8.
    return {name, 13u - static_cast<uint32_t>(n),
            [n](Firmware& fw) {
                fw.board.write32(0x01D5000C + 0x0C * static_cast<uint32_t>(n), 10);  // TCNTBn
                fw.board.write32(TCON, 0x2u << kTconShift[n]);
                fw.board.write32(TCON, 0x1u << kTconShift[n]);
                fw.board.run_for(from_ms(1));
                // Stops the timer, so that any request seen later is the old one.
                fw.board.write32(TCON, 0);
            },
            [n](Firmware& fw, uint32_t handler) { fw.call("timer" + std::to_string(n) + "_open", {handler}); }};
}

constexpr uint32_t TICNT = 0x01D7008C;

INSTANTIATE_TEST_SUITE_P(Opens, StaleRequest,
                         ::testing::Values(timer_case("timer0_open", 0), timer_case("timer1_open", 1),
                                           timer_case("timer2_open", 2), timer_case("timer3_open", 3),
                                           timer_case("timer4_open", 4), timer_case("timer5_open", 5),
                                           // A tick, then the tick stopped; the open's own first tick comes 1 s later.
                                           StaleCase{"rtc_open", 20,
                                                     [](Firmware& fw) {
                                                         // Bit 7 enables the tick. The period is (count + 1)
                                                         // / 128 s, so a count of 0 ticks after about 7.8 ms,
                                                         // inside the 10 ms run.
                                                         fw.board.write32(TICNT, 0x80);
                                                         fw.board.run_for(from_ms(10));
                                                         fw.board.write32(TICNT, 0);
                                                     },
                                                     [](Firmware& fw, uint32_t handler) {
                                                         // A count of 127 puts the first new tick a full
                                                         // second away, well outside the 5 ms in which the
                                                         // test watches the console.
                                                         fw.call("rtc_open", {handler, 127});
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vboard::test
