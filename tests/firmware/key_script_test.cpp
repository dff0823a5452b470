// The script commands for the keypad and the buttons on a booted board.
#include "firmware.h"

#include "script.h"

namespace vboard::test {
namespace {

class KeyScript : public ::testing::Test {
protected:
    void SetUp() override { fw.boot(); }
    Script::Result run(const std::string& text) {
        return Script::parse(text, "t.vbs").run(fw.board, fw.board.now() + from_ms(1000));
    }
    Firmware fw;
};

TEST_F(KeyScript, TapHoldsTheKeyForItsTimeThenLetsGo) {
    Cycles start = fw.board.now();
    ASSERT_EQ(run("tap F for 30ms\n"), Script::Result::Completed);
    // The run stops at the end of the translated block that reaches the time.
    EXPECT_NEAR(to_seconds(fw.board.now() - start), 0.030, 1e-6);
    EXPECT_FALSE(fw.board.keypad().held(15));
    start = fw.board.now();
    ASSERT_EQ(run("tap 0\n"), Script::Result::Completed);
    EXPECT_NEAR(to_seconds(fw.board.now() - start), 0.100, 1e-6) << "default hold";
}

TEST_F(KeyScript, PressAndButtonHoldUntilReleased) {
    ASSERT_EQ(run("press e\npress 7\nbutton 2 press\n"), Script::Result::Completed);
    EXPECT_TRUE(fw.board.keypad().held(14));
    EXPECT_TRUE(fw.board.keypad().held(7));
    EXPECT_TRUE(fw.board.buttons().pressed(2));
    EXPECT_FALSE(fw.board.buttons().pressed(1));
    ASSERT_EQ(run("release E\nbutton 2 release\n"), Script::Result::Completed);
    EXPECT_FALSE(fw.board.keypad().held(14));
    EXPECT_TRUE(fw.board.keypad().held(7));
    EXPECT_FALSE(fw.board.buttons().pressed(2));
}

// A script drives the firmware's own key and button reads while they run, as
// a person at the board would.
TEST_F(KeyScript, DrivesTheFirmwaresReadsAsAPersonWould) {
    static const struct {
        const char* function;
        const char* script;
        uint32_t code;
        uint16_t ms;
    } kCases[] = {
        // detection until 100 ms after the release: 500 + 100
        {"keypad_getchartime", "wait 50ms\ntap 5 for 500ms\nwait 300ms\n", 5, 600},
        {"pb_getchartime", "wait 20ms\nbutton 2 press\nwait 300ms\nbutton 2 release\nwait 100ms\n", 0x80, 300},
    };
    for (const auto& c : kCases) {
        uint32_t ms_at = Firmware::kScratch;
        fw.board.write32(ms_at, 0);
        fw.board.begin_call(fw.sym(c.function), {ms_at});
        ASSERT_EQ(run(c.script), Script::Result::Completed);
        ASSERT_TRUE(fw.board.call_returned()) << c.function;
        EXPECT_EQ(fw.board.end_call(), c.code) << c.function;
        EXPECT_NEAR(fw.board.read32(ms_at) & 0xFFFF, c.ms, 2) << c.function;
    }
}

struct BadLine {
    const char* text;
    const char* message;
    friend void PrintTo(const BadLine& c, std::ostream* os) { *os << c.text; }
};

class BadLines : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadLines, AreRefusedWithTheirPlace) {
    try {
        Script::parse(std::string("wait 1ms\n") + GetParam().text + "\n", "t.vbs");
        FAIL() << "accepted";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find(std::string("t.vbs:2: ") + GetParam().message), std::string::npos)
            << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadLines,
                         ::testing::Values(BadLine{"press G", "press: no key 'G'"},
                                           BadLine{"release 10", "release: no key '10'"},
                                           BadLine{"press", "press: usage"}, BadLine{"tap 1 5ms", "tap: usage"},
                                           BadLine{"tap 1 for soon", "tap: bad time"},
                                           BadLine{"button 3 press", "button: '3' is not one of 1|2"},
                                           BadLine{"button 1 hold", "button: 'hold' is not one of press|release"}));

}  // namespace
}  // namespace vboard::test
