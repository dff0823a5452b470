/*
 * Joins two threads through a buffer: SDL's callback converts captured audio to the codec's rate
 * and stores it, and the codec's requests drain it. The device is opened on the first request, and
 * while there is no buffer the requests get zeros.
 */
#include "audio_input.h"

#include <SDL2/SDL.h>

#include "audio_device.h"

#include <algorithm>
#include <cstring>

#include "elf_image.h"

namespace vboard::window {

AudioInput::~AudioInput() {
    // Closed first, so that no callback is running when the members it uses are destroyed.
    if (device_) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Uda1341ts::SampleSource AudioInput::source() {
    return [this](int16_t* interleaved_lr, size_t frames) { fill(interleaved_lr, frames); };
}

void AudioInput::fill(int16_t* interleaved_lr, size_t frames) {
    if (!tried_microphone_) open_microphone();
    if (buffer_)
        buffer_->read(interleaved_lr, frames);
    else
        std::fill(interleaved_lr, interleaved_lr + 2 * frames, 0);
}

void AudioInput::open_microphone() {
    // Set before trying, so that a failure is reported once and not retried at each request.
    tried_microphone_ = true;
    if (!init_audio()) {
        on_notice_(std::string("no microphone: ") + SDL_GetError());
        return;
    }
    subsystem_ = true;
    // Buffer and resampler must exist before the device opens, as push() uses them unchecked.
    buffer_ = std::make_unique<FrameBuffer>(Uda1341ts::kRate / 5);
    resampler_ = std::make_unique<Resampler>(48'000, Uda1341ts::kRate);
    SDL_AudioSpec have{};
    std::string error;
    device_ = open_audio_device(true, &AudioInput::push, this, have, error);
    if (device_ == 0) {
        on_notice_("no microphone: " + error);
        buffer_.reset();
        return;
    }
    SDL_PauseAudioDevice(device_, 0);
}

void AudioInput::push(void* self, Uint8* stream, int bytes) {
    auto* in = static_cast<AudioInput*>(self);
    in->converted_.clear();
    in->resampler_->process(reinterpret_cast<const int16_t*>(stream), static_cast<size_t>(bytes) / 4, in->converted_);
    in->buffer_->write(in->converted_.data(), in->converted_.size() / 2);
}

}  // namespace vboard::window
