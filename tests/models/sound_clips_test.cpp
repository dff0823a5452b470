// The sound clips: replaced from sound files, converted to the codec's rate
// and cut or padded to the clip's length.
#include <gtest/gtest.h>

#include <filesystem>

#include "elf_image.h"
#include "sound_clips.h"
#include "wav_file.h"

namespace vboard {
namespace {

class SoundClipFiles : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("clips_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // A stereo ramp: left 0, 1, 2 ..., right its negative.
    std::string ramp(const char* name, unsigned rate, size_t frames) {
        std::string path = (dir / name).string();
        std::vector<int16_t> s;
        for (size_t i = 0; i < frames; ++i) s.push_back(static_cast<int16_t>(i)), s.push_back(-static_cast<int16_t>(i));
        WavWriter w(path, rate);
        w.write(s.data(), frames);
        w.close();
        return path;
    }
    SoundClips clips;
};

constexpr size_t kBusy = 13, kKey5 = 5;

TEST_F(SoundClipFiles, AShortFileAtTwiceTheRateIsHalvedAndPadded) {
    clips.replace("busy", ramp("short.wav", 62'500, 2000));
    const std::vector<int16_t>& s = clips.samples(kBusy);
    ASSERT_EQ(s.size(), 25600u / 2);
    for (size_t f = 0; f < 1000; ++f) {
        ASSERT_EQ(s[2 * f], static_cast<int16_t>(2 * f)) << f;
        ASSERT_EQ(s[2 * f + 1], -static_cast<int16_t>(2 * f)) << f;
    }
    for (size_t i = 2000; i < s.size(); ++i) ASSERT_EQ(s[i], 0) << i;
}

TEST_F(SoundClipFiles, ALongFileIsCut) {
    clips.replace("key5", ramp("long.wav", 31'250, 5000));
    const std::vector<int16_t>& s = clips.samples(kKey5);
    ASSERT_EQ(s.size(), 6400u / 2);
    EXPECT_EQ(s.back(), -1599);
}

TEST_F(SoundClipFiles, BadNamesAndFilesAreUserErrors) {
    std::string good = ramp("good.wav", 31'250, 10);
    EXPECT_THROW(clips.replace("bell", good), UserError);
    std::string missing = (dir / "missing.wav").string();
    try {
        clips.replace("ring", missing);
        FAIL() << "no error";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace vboard
