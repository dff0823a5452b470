// The codec's output played through the host's default audio device. The
// frames arrive in virtual time, which the window keeps in step with the
// wall clock; a buffer of at most a fifth of a second between them absorbs
// the jitter (an underrun plays silence, an overrun drops the oldest
// frames). Without an audio device the board runs on and the frames are
// dropped; notice() says why.
#pragma once

#include <SDL2/SDL_audio.h>

#include <memory>
#include <string>
#include <vector>

#include "audio_stream.h"
#include "uda1341ts.h"

namespace vboard::window {

class AudioOutput {
public:
    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // For the codec: takes its frames, in virtual-time order.
    Uda1341ts::SampleSink sink();
    // Paused, the device stops pulling (the board makes no frames meanwhile).
    void set_paused(bool paused);

    const std::string& notice() const { return notice_; }

private:
    static void pull(void* self, Uint8* stream, int bytes);
    void take(const int16_t* interleaved_lr, size_t frames);

    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false, playing_ = false, paused_ = false;
    unsigned rate_ = 0;
    std::unique_ptr<Resampler> resampler_;
    std::unique_ptr<FrameBuffer> buffer_;
    std::vector<int16_t> converted_;
    std::string notice_;
};

}  // namespace vboard::window
