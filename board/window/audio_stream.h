// The sample plumbing between the board's codec (Uda1341ts::kRate stereo
// frames a second, produced in virtual time) and the host's audio device (its
// own rate, pulled by its own thread): a rate converter and a bounded buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vboard::window {

// Linear interpolation from one frame rate to another, over a stream cut
// into pieces of any size: the output has out/in times as many frames in
// the long run, whatever the cuts.
class Resampler {
public:
    Resampler(unsigned in_rate, unsigned out_rate) : step_(static_cast<double>(in_rate) / out_rate) {}
    void process(const int16_t* in, size_t frames, std::vector<int16_t>& out);

private:
    double step_;
    double position_ = 0;  // of the next output frame, between prev_ (0) and the next input frame (1)
    int16_t prev_[2] = {0, 0};
};

// A bounded first-in first-out buffer of stereo frames, written by one
// thread and read by another. Writing into a full buffer drops its oldest
// frames, so that the delay stays bounded (an overrun); reading more than
// it holds gives silence for the rest (an underrun). Both are counted.
class FrameBuffer {
public:
    explicit FrameBuffer(size_t capacity_frames) : data_(capacity_frames * 2) {}

    void write(const int16_t* interleaved_lr, size_t frames);
    void read(int16_t* interleaved_lr, size_t frames);
    size_t frames() const;
    uint64_t overruns() const;
    uint64_t underruns() const;

private:
    mutable std::mutex mutex_;
    std::vector<int16_t> data_;
    size_t head_ = 0, count_ = 0;  // in frames: the oldest one, and how many
    uint64_t overruns_ = 0, underruns_ = 0;
};

}  // namespace vboard::window
