/*
 * Takes the codec's frames, converts them to the device's rate and buffers them for SDL's
 * callback. Playback is started from take(), not by the constructor or by unpausing, once enough
 * is buffered. A failed open leaves a notice, and take() then discards its input.
 */
#include "audio_output.h"

#include <SDL2/SDL.h>

#include "audio_device.h"

namespace vboard::window {

AudioOutput::AudioOutput() {
    if (!init_audio()) {
        notice_ = std::string("no sound: ") + SDL_GetError();
        return;
    }
    subsystem_ = true;
    SDL_AudioSpec have{};
    std::string error;
    device_ = open_audio_device(false, &AudioOutput::pull, this, have, error);
    if (device_ == 0) {
        notice_ = "no sound: " + error;
        return;
    }
    // The device may have settled on another rate than the one asked for, so converter and buffer
    // both follow it. SDL opens devices paused, so pull() does not run before the buffer exists.
    rate_ = static_cast<unsigned>(have.freq);
    resampler_ = std::make_unique<Resampler>(Uda1341ts::kRate, rate_);
    buffer_ = std::make_unique<FrameBuffer>(rate_ / 5);
}

AudioOutput::~AudioOutput() {
    if (device_) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Uda1341ts::SampleSink AudioOutput::sink() {
    return [this](const int16_t* interleaved_lr, size_t frames) { take(interleaved_lr, frames); };
}

void AudioOutput::take(const int16_t* interleaved_lr, size_t frames) {
    if (!device_) return;
    converted_.clear();
    resampler_->process(interleaved_lr, frames, converted_);
    buffer_->write(converted_.data(), converted_.size() / 2);
    // The device starts once a twentieth of a second is buffered, so that it
    // does not run dry at once.
    if (!playing_ && !paused_ && buffer_->frames() >= rate_ / 20) {
        playing_ = true;
        SDL_PauseAudioDevice(device_, 0);
    }
}

// Unpausing only clears the flag; take() restarts the device once a twentieth of a second is
// buffered, 2400 frames at 48 kHz.
void AudioOutput::set_paused(bool paused) {
    paused_ = paused;
    if (!device_) return;
    if (paused) {
        playing_ = false;
        SDL_PauseAudioDevice(device_, 1);
    }
}

void AudioOutput::pull(void* self, Uint8* stream, int bytes) {
    auto* out = static_cast<AudioOutput*>(self);
    out->buffer_->read(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(bytes) / 4);
}

}  // namespace vboard::window
