// A short soak of the real image in strict mode: random keys, chords and
// buttons at a person's pace and far faster, and nothing may go wrong.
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
    for (unsigned state : {0u, 3u, 4u})
        EXPECT_TRUE(s.states.count(state)) << "state " << state << ": " << soak.report();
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
