// The window's pacing against the wall clock, and the sample plumbing
// between the codec's rate and the audio device's.
#include <gtest/gtest.h>

#include <vector>

#include "audio_stream.h"
#include "pacer.h"
#include "uda1341ts.h"

namespace vboard::window {
namespace {

constexpr Pacer::Nanoseconds kMs = 1'000'000;
constexpr Cycles kCyclesPerMs = kMclkHz / 1000;

TEST(Pacer, VirtualTimeFollowsTheWallClock) {
    Pacer p;
    p.start(1000 * kMs, 5 * kCyclesPerMs);
    EXPECT_EQ(p.target(1010 * kMs, 5 * kCyclesPerMs), 15 * kCyclesPerMs);
    EXPECT_EQ(p.target(1600 * kMs, 600 * kCyclesPerMs), 605 * kCyclesPerMs);
    EXPECT_NEAR(p.speed(), 1.0, 0.01);
    EXPECT_FALSE(p.behind());
}

TEST(Pacer, AHostThatFallsBehindLetsTheLagGoAndSaysSo) {
    Pacer p;
    p.start(0, 0);
    // Half a second later the board has made only 100 ms.
    Cycles due = p.target(500 * kMs, 100 * kCyclesPerMs);
    EXPECT_LT(due, 100 * kCyclesPerMs + Pacer::kMaxLag / kMs * kCyclesPerMs);
    EXPECT_TRUE(p.behind());
    EXPECT_NEAR(p.speed(), 0.2, 0.01);
    // From there on it runs in step again, without racing to catch up.
    Cycles later = p.target(510 * kMs, due);
    EXPECT_EQ(later - due, 10 * kCyclesPerMs);
    // A whole stretch in step clears the warning.
    Cycles at = later;
    for (Pacer::Nanoseconds t = 520 * kMs; t <= 1520 * kMs; t += 10 * kMs) at = p.target(t, at);
    EXPECT_FALSE(p.behind());
    EXPECT_NEAR(p.speed(), 1.0, 0.01);
}

TEST(Pacer, PausedTimeStandsStillAndResumesWhereItStood) {
    Pacer p;
    p.start(0, 0);
    p.pause();
    EXPECT_EQ(p.target(5000 * kMs, 100 * kCyclesPerMs), 100 * kCyclesPerMs);
    p.resume(5000 * kMs, 100 * kCyclesPerMs);
    EXPECT_EQ(p.target(5020 * kMs, 100 * kCyclesPerMs), 120 * kCyclesPerMs);
    EXPECT_FALSE(p.behind());
}

TEST(Pacer, PausedThenReanchoredStaysPaused) {
    // As while a debugger holds the CPU: the window re-anchors every frame.
    Pacer p;
    p.start(0, 0);
    p.pause();
    p.start(100 * kMs, 10 * kCyclesPerMs);
    EXPECT_TRUE(p.paused());
    EXPECT_EQ(p.target(5000 * kMs, 10 * kCyclesPerMs), 10 * kCyclesPerMs);
}

TEST(Resampler, KeepsTheRateRatioWhateverTheStreamIsCutInto) {
    for (unsigned out_rate : {48'000u, 44'100u, 22'050u}) {
        Resampler r(Uda1341ts::kRate, out_rate);
        std::vector<int16_t> in(2 * 1000, 1000), out;
        size_t fed = 0;
        for (int round = 0; round < 10; ++round)
            for (size_t piece : {1u, 7u, 313u, 1000u, 2u}) {
                r.process(in.data(), piece, out);
                fed += piece;
            }
        double expected = static_cast<double>(fed) * out_rate / Uda1341ts::kRate;
        EXPECT_NEAR(static_cast<double>(out.size() / 2), expected, 1.0) << out_rate;
        // A steady level stays that level once past the start.
        EXPECT_EQ(out[out.size() - 2], 1000);
        EXPECT_EQ(out.back(), 1000);
    }
}

TEST(FrameBuffer, AnOverrunDropsTheOldestFramesAndAnUnderrunPlaysSilence) {
    FrameBuffer b(4);
    const int16_t frames[] = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6};
    b.write(frames, 3);
    b.write(frames + 6, 3);  // 4, 5, 6 after 1, 2, 3: 1 and 2 go
    EXPECT_EQ(b.overruns(), 2u);
    int16_t out[12];
    b.read(out, 6);
    EXPECT_EQ(std::vector<int16_t>(out, out + 12), (std::vector<int16_t>{3, -3, 4, -4, 5, -5, 6, -6, 0, 0, 0, 0}));
    EXPECT_EQ(b.underruns(), 2u);
    EXPECT_EQ(b.frames(), 0u);
    // More than it can hold at once: only the newest stay.
    b.write(frames, 6);
    b.read(out, 1);
    EXPECT_EQ(out[0], 3);
}

}  // namespace
}  // namespace vboard::window
