// The host's microphone as the codec's input: without one the codec hears
// silence and the window is told why, once, when the codec first listens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio_input.h"

namespace vboard::window {
namespace {

TEST(AudioInput, WithoutAMicrophoneTheCodecHearsSilenceAndTheWindowIsToldOnce) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::vector<std::string> notices;
    {
        AudioInput in([&](const std::string& notice) { notices.push_back(notice); });
        Uda1341ts::SampleSource source = in.source();
        EXPECT_TRUE(notices.empty());
        std::vector<int16_t> frames(2 * 8, 7);
        source(frames.data(), 8);
        EXPECT_EQ(frames, std::vector<int16_t>(2 * 8, 0));
        source(frames.data(), 8);
    }
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("no microphone: ", 0), 0u) << notices[0];
}

}  // namespace
}  // namespace vboard::window
