// A short soak of the real image in strict mode: random keys, chords,
// buttons and touches at a person's pace and far faster, and nothing may go
// wrong.
#include "firmware.h"
#include "soak.h"

namespace vboard::test {
namespace {

TEST(Soak, FortySecondsOfRandomInputLeaveNoFault) {
    Firmware fw;
    Soak soak(fw.board, 12);
    soak.run(from_ms(40'000));
    const Soak::Summary& s = soak.summary();
    EXPECT_TRUE(s.clean()) << soak.report();
    EXPECT_GT(s.inputs, 40u);
    ASSERT_EQ(s.visits.size(), 1u) << soak.report();
    for (unsigned state : {0u, 3u}) EXPECT_TRUE(s.visits[0].count(state)) << "state " << state << ": " << soak.report();
}

// Paint mode runs in one step of the loop while the tick handler writes the
// clock's code into the state byte: the soak follows the step.
TEST(Soak, PaintModeIsFollowedWhileTheTicksOverwriteTheStateByte) {
    Firmware fw;
    Soak soak(fw.board, 1);
    fw.board.run_for(from_ms(4000));  // past the start-up sound, into the clock
    EXPECT_EQ(soak.state(), 4u);
    const int paint_key = Keypad::code_of('C');
    fw.board.keypad().press(paint_key);
    fw.board.run_for(from_ms(100));
    fw.board.keypad().release(paint_key);
    fw.board.run_for(from_ms(1500));  // the calibration waits for a touch
    EXPECT_EQ(fw.var8("estado"), 4u) << "a tick since paint mode began";
    EXPECT_EQ(soak.state(), 8u);
}

// A phone that never leaves a step (here the clock's, made to spin) is
// reset or power-cycled, and the image, loaded afresh, goes on.
TEST(Soak, AStuckPhoneIsRescuedAndTheSummarySaysSo) {
    Firmware fw;
    fw.board.write32(fw.sym("muestraTiempo"), 0xEAFFFFFE);  // b .
    Soak soak(fw.board, 3, from_ms(20'000));
    soak.run(from_ms(30'000));
    const Soak::Summary& s = soak.summary();
    EXPECT_TRUE(s.clean()) << soak.report();
    EXPECT_EQ(s.resets + s.power_cycles, 1u) << soak.report();
    EXPECT_EQ(s.rescued_from, (std::map<unsigned, uint64_t>{{4, 1}})) << soak.report();
    ASSERT_EQ(s.visits.size(), 1u);
    EXPECT_EQ(s.visits[0].at(0), 2u) << "started again: " << soak.report();
    EXPECT_NE(soak.report().find(" after 20 s in one state (4: 1)"), std::string::npos) << soak.report();
}

TEST(Soak, TheSameSeedGivesTheSameRun) {
    std::string first;
    for (int run = 0; run < 2; ++run) {
        Firmware fw;
        Soak soak(fw.board, 5);
        soak.run(from_ms(10'000));
        if (run == 0)
            first = soak.report();
        else
            EXPECT_EQ(soak.report(), first);
    }
}

}  // namespace
}  // namespace vboard::test
