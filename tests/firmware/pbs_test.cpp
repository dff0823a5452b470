// The push-button driver on the real image, with the board's buttons held
// while its functions run. Button 1 is on PG6 (code 0x40), button 2 on PG7
// (code 0x80).
#include "firmware.h"

#include <functional>
#include <memory>

namespace vboard::test {
namespace {

constexpr uint32_t INTPND = 0x01E00004, INTMSK = 0x01E0000C, EXTINTPND = 0x01D20054;
constexpr uint32_t kPb = 1u << 21, kGlobal = 1u << 26;
constexpr uint32_t kPbSlot = 0x0C7FFF74;
constexpr uint32_t kPg6 = 0x40, kPg7 = 0x80, kTimeOut = 0xFE;

class Pbs : public ::testing::Test {
protected:
    void SetUp() override {
        fw.boot();
        fw.take_console();
    }

    PushButtons& buttons() { return fw.board.buttons(); }
    Firmware fw;
};

struct HeldCase {
    const char* name;
    bool one, two;
    uint32_t code;
    friend void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }
};

class Held : public Pbs, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(Held, GetcharAndTimeoutReadTestPg7First) {
    const HeldCase& c = GetParam();
    if (c.one) buttons().press(1);
    if (c.two) buttons().press(2);
    double ms;
    EXPECT_EQ(fw.timed_call("pb_getchar", {}, ms), c.code);
    EXPECT_LT(ms, 1);
    EXPECT_EQ(fw.timed_call("pb_timeout_getchar", {2}, ms), c.code);
    EXPECT_LT(ms, 1) << "no debounce";
    EXPECT_EQ(fw.call("pb_timeout_ms_getchar", {250}), c.code);
}

INSTANTIATE_TEST_SUITE_P(Cases, Held,
                         ::testing::Values(HeldCase{"pg6", true, false, kPg6}, HeldCase{"pg7", false, true, kPg7},
                                           HeldCase{"both", true, true, kPg7}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TimeoutCase {
    const char* name;
    const char* function;
    uint32_t n;
    double returns_at_ms;
    friend void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }
};

class Timeouts : public Pbs, public ::testing::WithParamInterface<TimeoutCase> {};

// The count is 0.1 ms in 16 bits: longer waits are held to what it counts
// (6 s, 6553 ms) rather than wrapped; zero has run out from the start.
TEST_P(Timeouts, WithNoButtonTimeOutWhenTheTimeRunsOut) {
    const TimeoutCase& c = GetParam();
    double ms;
    EXPECT_EQ(fw.timed_call(c.function, {c.n}, ms), kTimeOut);
    EXPECT_NEAR(ms, c.returns_at_ms, 1 + c.returns_at_ms / 1000);
}

INSTANTIATE_TEST_SUITE_P(Cases, Timeouts,
                         ::testing::Values(TimeoutCase{"two_s", "pb_timeout_getchar", 2, 2000},
                                           TimeoutCase{"seven_s", "pb_timeout_getchar", 7, 6000},
                                           TimeoutCase{"zero_s", "pb_timeout_getchar", 0, 0},
                                           TimeoutCase{"quarter_s", "pb_timeout_ms_getchar", 250, 250},
                                           TimeoutCase{"over_6553_ms", "pb_timeout_ms_getchar", 7000, 6553},
                                           TimeoutCase{"zero_ms", "pb_timeout_ms_getchar", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pbs, TimeoutReturnsAButtonAsSoonAsItGoesDown) {
    fw.later(from_ms(100), [this] { buttons().press(2); });
    double ms;
    EXPECT_EQ(fw.timed_call("pb_timeout_ms_getchar", {250}, ms), kPg7);
    EXPECT_NEAR(ms, 100, 1);
}

TEST_F(Pbs, WaitsReturnAtOnceWhenTheButtonIsAlreadyThere) {
    double ms;
    fw.timed_call("pb_wait_keyup", {kPg6}, ms);
    EXPECT_LT(ms, 1);
    buttons().press(1);
    fw.timed_call("pb_wait_keydown", {kPg6}, ms);
    EXPECT_LT(ms, 1);
}

TEST_F(Pbs, WaitsFollowOnlyTheirOwnButton) {
    buttons().press(1);
    fw.later(from_ms(40), [this] { buttons().release(1); });
    fw.later(from_ms(80), [this] { buttons().press(2); });
    double ms;
    fw.timed_call("pb_wait_keydown", {kPg7}, ms);
    EXPECT_NEAR(ms, 80, 1) << "PG6 going up and down is not PG7";
    fw.later(from_ms(60), [this] { buttons().press(1); });
    fw.later(from_ms(120), [this] { buttons().release(2); });
    fw.timed_call("pb_wait_keyup", {kPg7}, ms);
    EXPECT_NEAR(ms, 120, 1);
}

TEST_F(Pbs, GetchartimeMeasuresFromDetectionToRelease) {
    uint32_t out = Firmware::kScratch;
    fw.board.write32(out, 0xFFFFFFFF);
    fw.later(from_ms(20), [this] { buttons().press(1); });
    fw.later(from_ms(320), [this] { buttons().release(1); });
    EXPECT_EQ(fw.call("pb_getchartime", {out}), kPg6);
    EXPECT_NEAR(fw.board.read32(out) & 0xFFFF, 300, 1);
    EXPECT_EQ(fw.board.read32(out) >> 16, 0xFFFFu) << "a 16-bit store";
}

TEST_F(Pbs, OpenInstallsTheHandlerDiscardsAnOldPressAndUnmasks) {
    uint32_t mask = fw.board.read32(INTMSK);
    buttons().press(1);
    buttons().release(1);
    ASSERT_EQ(fw.board.read32(INTPND) & kPb, kPb) << "the press before the open is latched";
    fw.board.write32(EXTINTPND, 0xF);
    uint32_t handler = fw.sym("ISR_EINT0_dummy");
    fw.call("pbs_open", {handler});
    EXPECT_EQ(fw.board.read32(kPbSlot), handler);
    EXPECT_EQ(fw.board.read32(INTMSK), mask & ~(kPb | kGlobal));
    EXPECT_EQ(fw.board.read32(INTPND) & kPb, 0u);
    fw.board.run_for(from_ms(10));
    EXPECT_EQ(fw.take_console(), "") << "the old press reached no handler";

    buttons().press(2);
    fw.board.run_for(from_ms(10));
    EXPECT_EQ(fw.take_console(), "Fatal error EINT0\n\r") << "a new press runs the installed handler";
    EXPECT_EQ(fw.board.read32(EXTINTPND), 0x8u);
}

TEST_F(Pbs, CloseMasksAndPutsTheFatalTrapBack) {
    fw.call("pbs_open", {fw.sym("ISR_EINT0_dummy")});
    uint32_t mask = fw.board.read32(INTMSK);
    fw.call("pbs_close");
    EXPECT_EQ(fw.board.read32(kPbSlot), fw.sym("ISR_PB_dummy"));
    EXPECT_EQ(fw.board.read32(INTMSK), mask | kPb);
    buttons().press(1);
    fw.board.run_for(from_ms(10));
    EXPECT_EQ(fw.take_console(), "");
}

}  // namespace
}  // namespace vboard::test
