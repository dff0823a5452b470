// What the codec's input hears in the window without --mic: the host's
// microphone, opened when the codec first listens; without one the codec
// hears silence.
#pragma once

#include <SDL2/SDL_audio.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio_stream.h"
#include "uda1341ts.h"

namespace vboard::window {

class AudioInput {
public:
    using Notice = std::function<void(const std::string&)>;
    // `on_notice` hears why the microphone cannot be heard, once, when the
    // codec first listens (so the window can show it then).
    explicit AudioInput(Notice on_notice) : on_notice_(std::move(on_notice)) {}
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // For the codec: fills its frames, in virtual-time order.
    Uda1341ts::SampleSource source();

private:
    void fill(int16_t* interleaved_lr, size_t frames);
    void open_microphone();
    static void push(void* self, Uint8* stream, int bytes);

    bool tried_microphone_ = false, subsystem_ = false;
    SDL_AudioDeviceID device_ = 0;
    std::unique_ptr<Resampler> resampler_;
    std::unique_ptr<FrameBuffer> buffer_;
    std::vector<int16_t> converted_;
    Notice on_notice_;
};

}  // namespace vboard::window
