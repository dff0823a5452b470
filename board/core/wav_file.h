// Sound files through libsndfile: any format it reads, converted to 16-bit
// stereo at a given frame rate, and 16-bit stereo WAV files written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag;

namespace vboard {

// The file's frames as interleaved left/right samples at `rate` frames/s:
// mono is sent to both channels, channels beyond two are dropped, other
// rates are converted by linear interpolation. Throws UserError naming the
// file when it cannot be read.
std::vector<int16_t> read_sound_file(const std::string& path, unsigned rate);

class WavWriter {
public:
    // Throws UserError naming the file when it cannot be created.
    WavWriter(const std::string& path, unsigned rate);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(const int16_t* interleaved_lr, size_t frames);
    // Completes the file; throws UserError when that fails.
    void close();

private:
    std::string path_;
    sf_private_tag* file_ = nullptr;
    bool failed_ = false;
};

}  // namespace vboard
