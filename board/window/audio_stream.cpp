/*
 * Converts stereo audio between frame rates and passes it between threads through a ring that
 * prefers fresh sound to complete sound. The resampler carries its position and last input frame
 * from call to call and takes no lock, while the buffer's methods each hold its mutex.
 */
#include "audio_stream.h"

#include <algorithm>

namespace vboard::window {

void Resampler::process(const int16_t* in, size_t frames, std::vector<int16_t>& out) {
    for (size_t i = 0; i < frames; ++i) {
        const int16_t* next = in + 2 * i;
        // With a step of 1.5 from position 0, three input frames give two outputs: one at 0, one
        // at 0.5, then none because the position has reached 1.0, which brings it back to 0.
        while (position_ < 1.0) {
            for (int ch = 0; ch < 2; ++ch)
                out.push_back(static_cast<int16_t>(prev_[ch] + (next[ch] - prev_[ch]) * position_));
            position_ += step_;
        }
        position_ -= 1.0;
        prev_[0] = next[0];
        prev_[1] = next[1];
    }
}

void FrameBuffer::write(const int16_t* interleaved_lr, size_t frames) {
    std::lock_guard lock(mutex_);
    size_t capacity = data_.size() / 2;
    if (capacity == 0) return;
    if (frames > capacity) {
        // Only the newest frames can stay.
        interleaved_lr += 2 * (frames - capacity);
        overruns_ += frames - capacity;
        frames = capacity;
    }
    if (count_ + frames > capacity) {
        // Room is made before copying: with a capacity of 10, 8 frames held and 5 arriving, the 3
        // oldest go and the count ends at 10.
        size_t drop = count_ + frames - capacity;
        head_ = (head_ + drop) % capacity;
        count_ -= drop;
        overruns_ += drop;
    }
    for (size_t i = 0; i < frames; ++i) {
        size_t at = (head_ + count_ + i) % capacity;
        data_[2 * at] = interleaved_lr[2 * i];
        data_[2 * at + 1] = interleaved_lr[2 * i + 1];
    }
    count_ += frames;
}

void FrameBuffer::read(int16_t* interleaved_lr, size_t frames) {
    std::lock_guard lock(mutex_);
    size_t capacity = data_.size() / 2;
    size_t n = std::min(frames, count_);
    for (size_t i = 0; i < n; ++i) {
        size_t at = (head_ + i) % capacity;
        interleaved_lr[2 * i] = data_[2 * at];
        interleaved_lr[2 * i + 1] = data_[2 * at + 1];
    }
    // Skipped when nothing was read, which also keeps a capacity of 0 out of the modulo.
    if (n) head_ = (head_ + n) % capacity;
    count_ -= n;
    std::fill(interleaved_lr + 2 * n, interleaved_lr + 2 * frames, 0);
    underruns_ += frames - n;
}

size_t FrameBuffer::frames() const {
    std::lock_guard lock(mutex_);
    return count_;
}

uint64_t FrameBuffer::overruns() const {
    std::lock_guard lock(mutex_);
    return overruns_;
}

uint64_t FrameBuffer::underruns() const {
    std::lock_guard lock(mutex_);
    return underruns_;
}

}  // namespace vboard::window
