// The keypad driver on the real image, with keys held on the board's keypad
// while its functions run.
#include "firmware.h"

#include <functional>
#include <memory>

namespace vboard::test {
namespace {

constexpr uint32_t INTPND = 0x01E00004, INTMSK = 0x01E0000C;
constexpr uint32_t kEint1 = 1u << 24, kGlobal = 1u << 26;
constexpr uint32_t kEint1Slot = 0x0C7FFF80;
constexpr uint32_t kNoKey = 0xFF, kTimeOut = 0xFE;

class Keypad : public ::testing::Test {
protected:
    explicit Keypad(BoardConfig config = {.cycles_per_instruction = 5, .strict = true}) : fw(config) {}
    void SetUp() override {
        fw.boot();
        fw.take_console();
    }

    void press(const char* names) {
        for (; *names; ++names) fw.board.keypad().press(vboard::Keypad::code_of(*names));
    }
    void release(const char* names) {
        for (; *names; ++names) fw.board.keypad().release(vboard::Keypad::code_of(*names));
    }
    Firmware fw;
};

// The software delays are calibrated at start-up: allow them 1 % and a little.
double tolerance(double ms) { return 2 + ms / 100; }

struct KeyCase {
    char name;
    uint32_t code;
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << "key " << c.name; }
};

class EachKey : public Keypad, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(EachKey, ScanAndGetcharGiveItsCode) {
    const char name[] = {GetParam().name, 0};
    press(name);
    EXPECT_EQ(fw.call("key_getchar"), GetParam().code);
    EXPECT_EQ(fw.call("keypad_getchar"), GetParam().code);
}

// By position: rows top to bottom, the left column on data bit 3.
INSTANTIATE_TEST_SUITE_P(Layout, EachKey,
                         ::testing::Values(KeyCase{'1', 1}, KeyCase{'2', 2}, KeyCase{'3', 3}, KeyCase{'A', 10},
                                           KeyCase{'4', 4}, KeyCase{'5', 5}, KeyCase{'6', 6}, KeyCase{'B', 11},
                                           KeyCase{'7', 7}, KeyCase{'8', 8}, KeyCase{'9', 9}, KeyCase{'C', 12},
                                           KeyCase{'E', 14}, KeyCase{'0', 0}, KeyCase{'F', 15}, KeyCase{'D', 13}),
                         [](const auto& info) { return std::string(1, info.param.name); });

struct ChordCase {
    const char* name;
    const char* keys;
    uint32_t code;
    friend void PrintTo(const ChordCase& c, std::ostream* os) { *os << c.name; }
};

class Chords : public Keypad, public ::testing::WithParamInterface<ChordCase> {};

TEST_P(Chords, ScanFollowsTheRowRules) {
    press(GetParam().keys);
    EXPECT_EQ(fw.call("key_getchar"), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Cases, Chords,
                         ::testing::Values(ChordCase{"none", "", kNoKey},
                                           ChordCase{"same_row_reads_nothing", "12", kNoKey},
                                           ChordCase{"same_column_lower_row_wins", "14", 4},
                                           ChordCase{"lowest_row_wins", "9E1", 14},
                                           ChordCase{"a_row_of_two_gives_way", "129", 9},
                                           // 1, 2 and 4 make 5 read closed: rows 1 and 2 both read two keys.
                                           ChordCase{"ghost_spoils_both_rows", "124", kNoKey}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Keypad, TimeoutWithNoKeyEndsThirtyMsAfterTheTimeRunsOut) {
    double ms;
    EXPECT_EQ(fw.timed_call("keypad_timeout_getchar", {1}, ms), kTimeOut);
    EXPECT_NEAR(ms, 1030, tolerance(1030));
}

TEST_F(Keypad, TimeoutWithAKeyHeldReturnsItAfterTheDebounceAndAgainWhileHeld) {
    press("8");
    double ms;
    EXPECT_EQ(fw.timed_call("keypad_timeout_getchar", {2}, ms), 8u);
    EXPECT_NEAR(ms, 30, tolerance(30));
    EXPECT_EQ(fw.timed_call("keypad_timeout_getchar", {2}, ms), 8u) << "not waiting for the release";
    EXPECT_TRUE(fw.board.keypad().held(8));
}

struct LateCase {
    const char* name;
    double press_at_ms;
    uint32_t result;
    double returns_at_ms;
    friend void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }
};

class LateKey : public Keypad, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateKey, CountsOnlyIfSeenThirtyMsBeforeTheTimeRunsOut) {
    const LateCase& c = GetParam();
    fw.later(from_ms(c.press_at_ms), [this] { press("3"); });
    double ms;
    EXPECT_EQ(fw.timed_call("keypad_timeout_getchar", {1}, ms), c.result);
    EXPECT_NEAR(ms, c.returns_at_ms, tolerance(c.returns_at_ms));
}

INSTANTIATE_TEST_SUITE_P(Cases, LateKey,
                         ::testing::Values(LateCase{"in_time", 900, 3, 930}, LateCase{"too_late", 990, kTimeOut, 1020}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
    const char* name;
    uint32_t seconds;
    double returns_at_ms;
    friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
};

class TimeoutLimits : public Keypad, public ::testing::WithParamInterface<LimitCase> {};

// The count is 10000 per second in 16 bits: seven seconds would wrap to
// 0.45 s, so the wait is held at six; zero has run out from the start.
TEST_P(TimeoutLimits, OutOfRangeSecondsAreHeldToWhatTheTimerCounts) {
    double ms;
    EXPECT_EQ(fw.timed_call("keypad_timeout_getchar", {GetParam().seconds}, ms), kTimeOut);
    EXPECT_NEAR(ms, GetParam().returns_at_ms, tolerance(GetParam().returns_at_ms));
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeoutLimits, ::testing::Values(LimitCase{"zero", 0, 30}, LimitCase{"seven", 7, 6030}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Keypad, WaitKeyupReturnsAHundredMsAfterTheRelease) {
    fw.later(from_ms(50), [this] { press("5"); });
    fw.later(from_ms(250), [this] { release("5"); });
    double ms;
    fw.timed_call("keypad_wait_keyup", {5}, ms);
    EXPECT_NEAR(ms, 350, tolerance(350));
}

TEST_F(Keypad, WaitKeyupIgnoresOtherKeys) {
    press("6");
    fw.later(from_ms(100), [this] {
        release("6");
        press("5");
    });
    fw.later(from_ms(200), [this] { release("5"); });
    double ms;
    fw.timed_call("keypad_wait_keyup", {5}, ms);
    EXPECT_NEAR(ms, 300, tolerance(300));
}

TEST_F(Keypad, WaitAnyKeyupReturnsAHundredMsAfterTheLastRelease) {
    press("C");
    fw.later(from_ms(200), [this] { release("C"); });
    double ms;
    fw.timed_call("keypad_wait_any_keyup", {}, ms);
    EXPECT_NEAR(ms, 300, tolerance(300));
}

// Timed from the key's detection to 100 ms after its release.
TEST_F(Keypad, GetchartimeOfAHalfSecondHoldGivesSixHundred) {
    uint32_t out = Firmware::kScratch;
    fw.board.write32(out, 0xFFFFFFFF);
    press("0");
    fw.later(from_ms(500), [this] { release("0"); });
    EXPECT_EQ(fw.call("keypad_getchartime", {out}), 0u);
    EXPECT_NEAR(fw.board.read32(out) & 0xFFFF, 600, 3);
    EXPECT_EQ(fw.board.read32(out) >> 16, 0xFFFFu) << "a 16-bit store";
}

class KeypadBouncing : public Keypad {
protected:
    KeypadBouncing() : Keypad({.cycles_per_instruction = 5, .strict = true, .key_bounce = true}) {}
};

// The chatter of the press and of the release must not read as more taps.
TEST_F(KeypadBouncing, GetcharThenWaitKeyupReadsOneTap) {
    fw.later(from_ms(10), [this] { press("2"); });
    fw.later(from_ms(110), [this] { release("2"); });
    EXPECT_EQ(fw.call("keypad_getchar"), 2u);
    fw.call("keypad_wait_keyup", {2});
    EXPECT_EQ(fw.call("keypad_timeout_getchar", {1}), kTimeOut);
}

TEST_F(Keypad, OpenInstallsTheHandlerDiscardsAnOldPressAndUnmasks) {
    uint32_t mask = fw.board.read32(INTMSK);
    press("1");
    release("1");
    ASSERT_EQ(fw.board.read32(INTPND) & kEint1, kEint1) << "the press before the open is latched";
    uint32_t handler = fw.sym("ISR_EINT0_dummy");
    fw.call("keypad_open", {handler});
    EXPECT_EQ(fw.board.read32(kEint1Slot), handler);
    EXPECT_EQ(fw.board.read32(INTMSK), mask & ~(kEint1 | kGlobal));
    EXPECT_EQ(fw.board.read32(INTPND) & kEint1, 0u);
    fw.board.run_for(from_ms(10));
    EXPECT_EQ(fw.take_console(), "") << "the old press reached no handler";

    press("1");
    fw.board.run_for(from_ms(10));
    EXPECT_EQ(fw.take_console(), "Fatal error EINT0\n\r") << "a new press runs the installed handler";
}

TEST_F(Keypad, CloseMasksAndPutsTheFatalTrapBack) {
    fw.call("keypad_open", {fw.sym("ISR_EINT0_dummy")});
    uint32_t mask = fw.board.read32(INTMSK);
    fw.call("keypad_close");
    EXPECT_EQ(fw.board.read32(kEint1Slot), fw.sym("ISR_EINT1_dummy"));
    EXPECT_EQ(fw.board.read32(INTMSK), mask | kEint1);
    press("1");
    fw.board.run_for(from_ms(10));
    EXPECT_EQ(fw.take_console(), "");
}

}  // namespace
}  // namespace vboard::test
