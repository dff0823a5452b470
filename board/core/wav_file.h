// Sound files: any format libsndfile reads, converted to 16-bit stereo at a
// given frame rate as it is read, and 16-bit stereo WAV files written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct sf_private_tag;

namespace vboard {

// A sound file's frames as interleaved left/right samples at `rate` frames/s,
// converted a piece at a time, so that what reading costs follows what is
// taken, whatever the file's length or rate: mono is sent to both channels,
// channels beyond two are dropped, other rates are converted by linear
// interpolation.
class SoundFileReader {
public:
    // The file rates the conversion serves.
    static constexpr unsigned kMinRate = 1'000, kMaxRate = 768'000;
    // Throws UserError naming the file when it cannot be read or its rate is
    // outside kMinRate..kMaxRate.
    SoundFileReader(const std::string& path, unsigned rate);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    // Fills up to `frames` frames; fewer only at the file's end (or where it
    // can no longer be read: what follows is taken as silence).
    size_t read(int16_t* interleaved_lr, size_t frames);

private:
    bool have(uint64_t frame);  // brings the file's frame `frame` into buffer_
    const int16_t* at(uint64_t frame) const { return &buffer_[(frame - first_) * channels_]; }

    sf_private_tag* file_ = nullptr;
    size_t channels_ = 0;
    uint64_t file_rate_ = 0, rate_ = 0;
    std::vector<int16_t> buffer_;
    uint64_t first_ = 0;  // the file's frame at the start of buffer_
    size_t held_ = 0;     // frames in buffer_
    bool ended_ = false;
    uint64_t produced_ = 0;
};

// At most `max_frames` frames of the file, read as above. Throws UserError
// naming the file when it cannot be read.
std::vector<int16_t> read_sound_file(const std::string& path, unsigned rate, size_t max_frames);

// A WAV file written as it goes. Its header leaves room for the 64-bit
// sizes of RF64, which it takes when the data grows beyond what the 32-bit
// sizes of a WAV file hold (4 GiB); below that it is a plain WAV file.
class WavWriter {
public:
    // The largest RIFF size a plain WAV file can give.
    static constexpr uint64_t kRiffLimit = 0xFFFFFFFF;
    // Throws UserError naming the file when it cannot be created.
    // `riff_limit` only for tests: a smaller limit to cross.
    WavWriter(const std::string& path, unsigned rate, uint64_t riff_limit = kRiffLimit);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(const int16_t* interleaved_lr, size_t frames);
    // Completes the file's header; throws UserError naming the file and
    // what went wrong when any of it could not be written.
    void close();

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    unsigned rate_;
    uint64_t riff_limit_;
    uint64_t data_bytes_ = 0;
    int error_ = 0;  // the first write's errno
};

}  // namespace vboard
