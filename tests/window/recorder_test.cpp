// The recording of a session in the window: a script the script runner
// takes, with the times between the actions exact to the cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "duration.h"
#include "recorder.h"
#include "script.h"

namespace vboard::window {
namespace {

// Checks that a recorded session keeps its times without rounding. script_time turns cycles into
// the text of a wait, and parse_duration must turn that text back into the same count. The
// Recorder is given actions with absolute times and writes the waits between them, and
// Script::parse must accept the result.
TEST(ScriptTime, IsExactToTheCycleAndReadsBackAsTheSameTime) {
    struct Case {
        Cycles cycles;
        const char* text;
    } cases[] = {
        {0, "0ms"},
        {from_ms(250), "250ms"},
        {from_us(1), "1us"},
        {from_us(1500), "1500us"},
        {1, "0.000000015625s"},
        {2 * kMclkHz + 5, "2.000000078125s"},
        {3600 * kMclkHz + 1, "3600.000000015625s"},
    };
    for (const Case& c : cases) {
        // Whole milliseconds and microseconds get the short units and the rest become seconds. One
        // cycle is 15.625 ns, so twelve decimals hold any count exactly: 5 cycles end in 78125.
        EXPECT_EQ(script_time(c.cycles), c.text);
        std::string error;
        EXPECT_EQ(parse_duration(script_time(c.cycles), error), c.cycles) << c.text << error;
    }
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::path(::testing::TempDir()) / "recorder_test";
        std::filesystem::create_directories(dir);
        path = (dir / "session.vbs").string();
    }
    std::string text() const {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::filesystem::path dir;
    std::string path;
};

TEST_F(RecorderTest, WritesTheActionsWithTheWaitsBetweenThemAsAScriptTheRunnerTakes) {
    {
        // The inner block ends the Recorder before the test reads the file back.
        Recorder r(path);
        r.press(from_ms(100), '5');
        // Three cycles are 46.875 ns, so the wait before this is 0.100000046875s and the one after
        // the button press is shorter by as much, 0.099999953125s. Actions at the same time get no
        // wait between them.
        r.release(from_ms(200) + 3, '5');
        r.button(from_ms(200) + 3, 1, true);
        r.button(from_ms(300), 1, false);
        r.command(from_ms(300), "reset");
        // Asking for the path does not use up the number; mark_screen does.
        EXPECT_EQ(r.next_picture_path(), (dir / "session-1.png").string());
        r.mark_screen(from_ms(400));
        EXPECT_EQ(r.next_picture_path(), (dir / "session-2.png").string());
        // Adds the closing wait of 600 ms after the last action.
        r.finish(from_ms(1000));
    }
    std::string t = text();
    EXPECT_NE(t.find("wait 100ms\npress 5\nwait 0.100000046875s"), std::string::npos) << t;
    EXPECT_NE(t.find("release 5\nbutton 1 press\nwait 0.099999953125s"), std::string::npos) << t;
    EXPECT_NE(t.find("button 1 release\nreset\nwait 100ms\nexpect-screen session-1.png\nwait 600ms\n"),
              std::string::npos)
        << t;
    // The runner reads every line (the picture is only looked at when the
    // command runs).
    EXPECT_NO_THROW(Script::parse(t, path, dir.string()));
}

TEST_F(RecorderTest, AFileThatCannotBeWrittenIsAnErrorNamingIt) {
    // The folder is never created, so the file cannot be opened and the constructor itself has to
    // throw.
    std::string bad = (dir / "no-such-folder" / "x.vbs").string();
    try {
        Recorder r(bad);
        FAIL();
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find(bad), std::string::npos);
    }
}

}  // namespace
}  // namespace vboard::window
