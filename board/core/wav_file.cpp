#include "wav_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "elf_image.h"

namespace vboard {
namespace {

constexpr size_t kChunkFrames = 4096;

void put16(uint8_t*& p, uint16_t v) {
    for (int i = 0; i < 2; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
}
void put32(uint8_t*& p, uint32_t v) {
    for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t*& p, uint64_t v) {
    for (int i = 0; i < 8; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
}
void put_id(uint8_t*& p, const char* id) {
    std::memcpy(p, id, 4);
    p += 4;
}

// RIFF (or RF64), WAVE; a JUNK chunk that becomes RF64's ds64 chunk of the
// 64-bit sizes; fmt for 16-bit stereo PCM; and the data chunk's header.
constexpr size_t kDs64Body = 28, kHeaderSize = 12 + 8 + kDs64Body + 8 + 16 + 8;

std::vector<uint8_t> header(unsigned rate, uint64_t data_bytes, uint64_t riff_limit) {
    std::vector<uint8_t> h(kHeaderSize, 0);
    uint8_t* p = h.data();
    uint64_t riff = kHeaderSize - 8 + data_bytes;
    bool rf64 = riff > riff_limit;
    put_id(p, rf64 ? "RF64" : "RIFF");
    put32(p, rf64 ? 0xFFFFFFFF : static_cast<uint32_t>(riff));
    put_id(p, "WAVE");
    put_id(p, rf64 ? "ds64" : "JUNK");
    put32(p, kDs64Body);
    if (rf64) {
        put64(p, riff);
        put64(p, data_bytes);
        put64(p, data_bytes / 4);  // the sample count: frames
        put32(p, 0);               // no table of other chunks' sizes
    } else {
        p += kDs64Body;
    }
    put_id(p, "fmt ");
    put32(p, 16);
    put16(p, 1);  // PCM
    put16(p, 2);
    put32(p, rate);
    put32(p, rate * 4);
    put16(p, 4);
    put16(p, 16);
    put_id(p, "data");
    put32(p, rf64 ? 0xFFFFFFFF : static_cast<uint32_t>(data_bytes));
    return h;
}

}  // namespace

SoundFileReader::SoundFileReader(const std::string& path, unsigned rate) : rate_(rate) {
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (!file_) throw UserError(path + ": cannot read it as a sound file: " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
        sf_close(file_);
        throw UserError(path + ": not a usable sound file");
    }
    if (info.samplerate < static_cast<int>(kMinRate) || info.samplerate > static_cast<int>(kMaxRate)) {
        sf_close(file_);
        throw UserError(path + ": its rate of " + std::to_string(info.samplerate) +
                        " Hz cannot be converted (rates from " + std::to_string(kMinRate) + " to " +
                        std::to_string(kMaxRate) + " Hz can)");
    }
    channels_ = static_cast<size_t>(info.channels);
    file_rate_ = static_cast<uint64_t>(info.samplerate);
    buffer_.resize(kChunkFrames * channels_);
}

SoundFileReader::~SoundFileReader() { sf_close(file_); }

bool SoundFileReader::have(uint64_t frame) {
    while (frame >= first_ + held_) {
        if (ended_) return false;
        // The last frame stays: the next one is interpolated from it.
        if (held_ > 0) {
            std::copy_n(at(first_ + held_ - 1), channels_, buffer_.begin());
            first_ += held_ - 1;
            held_ = 1;
        }
        sf_count_t got =
            sf_readf_short(file_, buffer_.data() + held_ * channels_, static_cast<sf_count_t>(kChunkFrames - held_));
        if (got <= 0) {
            ended_ = true;
        } else {
            held_ += static_cast<size_t>(got);
        }
    }
    return true;
}

size_t SoundFileReader::read(int16_t* interleaved_lr, size_t frames) {
    for (size_t n = 0; n < frames; ++n, ++produced_) {
        // Output frame k lies at k * file_rate / rate in the file.
        uint64_t pos = produced_ * file_rate_;
        uint64_t i0 = pos / rate_;
        double frac = static_cast<double>(pos % rate_) / static_cast<double>(rate_);
        if (!have(i0)) return n;
        int16_t s0[2], s1[2];
        for (size_t c = 0; c < 2; ++c) s0[c] = s1[c] = at(i0)[std::min(c, channels_ - 1)];
        if (have(i0 + 1))
            for (size_t c = 0; c < 2; ++c) s1[c] = at(i0 + 1)[std::min(c, channels_ - 1)];
        for (size_t c = 0; c < 2; ++c)
            interleaved_lr[2 * n + c] = static_cast<int16_t>(std::lround(s0[c] * (1 - frac) + s1[c] * frac));
    }
    return frames;
}

std::vector<int16_t> read_sound_file(const std::string& path, unsigned rate, size_t max_frames) {
    SoundFileReader reader(path, rate);
    std::vector<int16_t> out(2 * max_frames);
    out.resize(2 * reader.read(out.data(), max_frames));
    return out;
}

WavWriter::WavWriter(const std::string& path, unsigned rate, uint64_t riff_limit)
    : path_(path), rate_(rate), riff_limit_(riff_limit) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) throw UserError(path + ": cannot create it: " + std::strerror(errno));
    std::vector<uint8_t> h = header(rate_, 0, riff_limit_);
    errno = 0;
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) error_ = errno;
}

// A run that ends by an error still leaves a file whose header gives what it holds.
WavWriter::~WavWriter() {
    try {
        close();
    } catch (const UserError&) {
        // Nothing more can be done for it; the run's own error is the one to report.
    }
}

void WavWriter::write(const int16_t* interleaved_lr, size_t frames) {
    if (!file_ || error_) return;
    uint8_t bytes[4 * 256];
    for (size_t done = 0; done < frames && !error_;) {
        size_t n = std::min<size_t>(frames - done, 256);
        uint8_t* p = bytes;
        for (size_t i = 0; i < 2 * n; ++i) put16(p, static_cast<uint16_t>(interleaved_lr[2 * done + i]));
        errno = 0;
        if (std::fwrite(bytes, 4, n, file_) != n) error_ = errno ? errno : EIO;
        data_bytes_ += 4 * n;
        done += n;
    }
}

void WavWriter::close() {
    if (!file_) return;
    std::vector<uint8_t> h = header(rate_, data_bytes_, riff_limit_);
    errno = 0;
    if (!error_ && (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0 ||
                    std::fwrite(h.data(), 1, h.size(), file_) != h.size() || std::fflush(file_) != 0))
        error_ = errno ? errno : EIO;
    if (std::fclose(file_) != 0 && !error_) error_ = errno;
    file_ = nullptr;
    if (error_) throw UserError(path_ + ": could not write all of it: " + std::strerror(error_));
}

}  // namespace vboard
