#include "wav_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "elf_image.h"

namespace vboard {

std::vector<int16_t> read_sound_file(const std::string& path, unsigned rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw UserError(path + ": cannot read it as a sound file: " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
        sf_close(f);
        throw UserError(path + ": not a usable sound file");
    }
    auto channels = static_cast<size_t>(info.channels);
    std::vector<int16_t> raw(static_cast<size_t>(info.frames) * channels);
    sf_count_t got = sf_readf_short(f, raw.data(), info.frames);
    sf_close(f);
    if (got < 0) throw UserError(path + ": cannot read its samples");
    auto frames = static_cast<size_t>(got);

    auto sample = [&](size_t frame, size_t channel) { return raw[frame * channels + std::min(channel, channels - 1)]; };
    std::vector<int16_t> out;
    if (frames == 0) return out;
    double step = static_cast<double>(info.samplerate) / rate;
    auto n = static_cast<size_t>(std::floor((frames - 1) / step)) + 1;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        double at = i * step;
        auto i0 = static_cast<size_t>(at);
        size_t i1 = std::min(i0 + 1, frames - 1);
        double frac = at - i0;
        for (size_t c = 0; c < 2; ++c)
            out.push_back(static_cast<int16_t>(std::lround(sample(i0, c) * (1 - frac) + sample(i1, c) * frac)));
    }
    return out;
}

WavWriter::WavWriter(const std::string& path, unsigned rate) : path_(path) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) throw UserError(path + ": cannot create it: " + sf_strerror(nullptr));
}

WavWriter::~WavWriter() {
    if (file_) sf_close(file_);
}

void WavWriter::write(const int16_t* interleaved_lr, size_t frames) {
    if (!file_ || failed_) return;
    if (sf_writef_short(file_, interleaved_lr, static_cast<sf_count_t>(frames)) != static_cast<sf_count_t>(frames))
        failed_ = true;
}

void WavWriter::close() {
    if (!file_) return;
    int status = sf_close(file_);
    file_ = nullptr;
    if (failed_ || status != 0) throw UserError(path_ + ": could not write all of it");
}

}  // namespace vboard
