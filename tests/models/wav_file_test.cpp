// WAV files as the board writes them: a plain WAV file while its sizes fit
// 32 bits, RF64 with 64-bit sizes beyond (crossed here at a small limit
// instead of 4 GiB), each read back whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "wav_file.h"

namespace vboard {
namespace {

// Reads a little-endian field of up to eight bytes. Each byte is widened to 64 bits before the
// shift, which can reach 56, and at() throws if the file is too short.
uint64_t le(const std::vector<uint8_t>& b, size_t at, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= uint64_t(b.at(at + i)) << (8 * i);
    return v;
}

struct WavCase {
    const char* name;
    // The largest RIFF size that still gives a plain WAV file. That size is the file less its
    // first 8 bytes, here 80 + 4000 - 8 = 4072, so a limit of 4072 keeps RIFF and 4071 turns to
    // RF64.
    uint64_t riff_limit;
    const char* riff;  // the file's first four bytes
    const char* ds64;  // the chunk after WAVE
};

class WavSizes : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavSizes, HeaderGivesTheSizesAndTheSamplesReadBack) {
    const WavCase& c = GetParam();
    std::string path =
        (std::filesystem::temp_directory_path() / ("vboard-wav-" + std::to_string(::getpid()) + "-" + c.name + ".wav"))
            .string();
    constexpr size_t kFrames = 1000;
    std::vector<int16_t> samples;
    // The two channels run apart (7i and -i), so swapped channels or a shifted frame would show.
    for (size_t i = 0; i < kFrames; ++i) samples.push_back(int16_t(i * 7)), samples.push_back(int16_t(-int(i)));
    {
        WavWriter w(path, 31'250, c.riff_limit);
        w.write(samples.data(), 600);
        // Counts are in frames of two samples, hence the doubled offset; the split checks that a
        // second write continues the first.
        w.write(samples.data() + 2 * 600, kFrames - 600);
        w.close();
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // JUNK takes the same room as ds64, so the samples start at byte 80 in both kinds of file.
    const uint64_t data = 4 * kFrames, header = 80;
    ASSERT_EQ(b.size(), header + data);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), c.riff);
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), c.ds64);
    if (std::string(c.riff) == "RF64") {
        EXPECT_EQ(le(b, 4, 4), 0xFFFFFFFFu);
        EXPECT_EQ(le(b, 20, 8), b.size() - 8) << "RIFF size";
        EXPECT_EQ(le(b, 28, 8), data) << "data size";
        EXPECT_EQ(le(b, 36, 8), kFrames) << "sample count";
        EXPECT_EQ(le(b, 76, 4), 0xFFFFFFFFu);
    } else {
        EXPECT_EQ(le(b, 4, 4), b.size() - 8);
        EXPECT_EQ(le(b, 76, 4), data);
    }
    EXPECT_EQ(std::string(b.begin() + 72, b.begin() + 76), "data");

    SoundFileReader reader(path, 31'250);
    // Room for one frame more than the file holds: the reader has to stop at the end of the data
    // and return the short count.
    std::vector<int16_t> back(2 * kFrames + 2);
    EXPECT_EQ(reader.read(back.data(), kFrames + 1), kFrames);
    back.resize(2 * kFrames);
    EXPECT_EQ(back, samples);
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Cases, WavSizes,
                         ::testing::Values(WavCase{"wav", WavWriter::kRiffLimit, "RIFF", "JUNK"},
                                           WavCase{"at_the_limit", 72 + 4000, "RIFF", "JUNK"},
                                           WavCase{"rf64", 72 + 3999, "RF64", "ds64"}),
                         [](const ::testing::TestParamInfo<WavCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vboard
