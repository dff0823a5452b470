// A WAV file as the codec's input: converted to the codec's rate and to
// stereo, heard once to its end, then silence.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "audio_input.h"
#include "elf_image.h"

namespace vboard::window {
namespace {

// A mono 16-bit WAV file of `frames` frames of `level` at `rate`.
void write_wav(const std::string& path, unsigned rate, size_t frames, int16_t level) {
    auto le = [](std::vector<uint8_t>& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    std::vector<uint8_t> w;
    uint32_t data = static_cast<uint32_t>(frames * 2);
    for (char c : std::string("RIFF")) w.push_back(static_cast<uint8_t>(c));
    le(w, 36 + data, 4);
    for (char c : std::string("WAVEfmt ")) w.push_back(static_cast<uint8_t>(c));
    le(w, 16, 4), le(w, 1, 2), le(w, 1, 2), le(w, rate, 4), le(w, rate * 2, 4), le(w, 2, 2), le(w, 16, 2);
    for (char c : std::string("data")) w.push_back(static_cast<uint8_t>(c));
    le(w, data, 4);
    for (size_t i = 0; i < frames; ++i) le(w, static_cast<uint16_t>(level), 2);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(w.data(), 1, w.size(), f);
    std::fclose(f);
}

TEST(AudioInput, AWavFileIsHeardAtTheCodecsRateInStereoThenSilence) {
    std::string path = (std::filesystem::path(::testing::TempDir()) / "mic.wav").string();
    write_wav(path, 8000, 8000, 1234);  // one second
    AudioInput in(path);
    SampleSource source = in.source();
    std::vector<int16_t> heard(2 * 40'000, -1);
    for (size_t at = 0; at < 40'000; at += 1000) source(heard.data() + 2 * at, 1000);
    size_t sound = 0;
    while (sound < 40'000 && heard[2 * sound] != 0) ++sound;
    EXPECT_NEAR(static_cast<double>(sound), kCodecRate, kCodecRate * 0.01);
    // The converter's filter may round the level a little.
    EXPECT_NEAR(heard[2 * 15'000], 1234, 12);
    EXPECT_EQ(heard[2 * 15'000 + 1], heard[2 * 15'000]);
    for (size_t i = 2 * (sound + 10); i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << i;
}

TEST(AudioInput, AFileThatIsNoSoundIsAnErrorNamingIt) {
    std::string path = (std::filesystem::path(::testing::TempDir()) / "not-a.wav").string();
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("hello", f);
    std::fclose(f);
    try {
        AudioInput in(path);
        FAIL();
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
    }
}

}  // namespace
}  // namespace vboard::window
