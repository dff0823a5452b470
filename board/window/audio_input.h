// What the codec's input hears: the host's microphone, or the frames of a
// WAV file (converted to the codec's rate and to stereo, then silence once
// it has been heard to its end). The microphone is opened when the codec
// first listens; without one the codec hears silence and notice() says why.
#pragma once

#include <SDL2/SDL_audio.h>

#include <memory>
#include <string>
#include <vector>

#include "audio_stream.h"

namespace vboard::window {

class AudioInput {
public:
    // From the microphone.
    AudioInput() = default;
    // From a WAV file; throws UserError naming the file when it cannot be read.
    explicit AudioInput(const std::string& wav_path);
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // For the codec: fills its frames, in virtual-time order.
    SampleSource source();
    const std::string& notice() const { return notice_; }

private:
    void fill(int16_t* interleaved_lr, size_t frames);
    void open_microphone();
    static void push(void* self, Uint8* stream, int bytes);

    bool from_file_ = false;
    std::vector<int16_t> file_frames_;
    size_t file_at_ = 0;  // in frames

    bool tried_microphone_ = false, subsystem_ = false;
    SDL_AudioDeviceID device_ = 0;
    std::unique_ptr<Resampler> resampler_;
    std::unique_ptr<FrameBuffer> buffer_;
    std::vector<int16_t> converted_;
    std::string notice_;
};

}  // namespace vboard::window
