#include "audio_input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

#include "elf_image.h"

namespace vboard::window {

AudioInput::AudioInput(const std::string& wav_path) : from_file_(true) {
    SDL_AudioSpec spec{};
    Uint8* data = nullptr;
    Uint32 bytes = 0;
    if (!SDL_LoadWAV(wav_path.c_str(), &spec, &data, &bytes))
        throw UserError(wav_path + ": cannot read the sound: " + SDL_GetError());
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS, 2, kCodecRate) < 0) {
        SDL_FreeWAV(data);
        throw UserError(wav_path + ": cannot convert the sound: " + SDL_GetError());
    }
    std::vector<Uint8> work(static_cast<size_t>(bytes) * std::max(1, cvt.len_mult));
    std::memcpy(work.data(), data, bytes);
    SDL_FreeWAV(data);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(bytes);
    if (cvt.needed && SDL_ConvertAudio(&cvt) < 0)
        throw UserError(wav_path + ": cannot convert the sound: " + SDL_GetError());
    size_t out_bytes = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : bytes;
    file_frames_.resize(out_bytes / 2);
    std::memcpy(file_frames_.data(), work.data(), file_frames_.size() * 2);
    file_frames_.resize(file_frames_.size() / 2 * 2);
}

AudioInput::~AudioInput() {
    if (device_) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SampleSource AudioInput::source() {
    return [this](int16_t* interleaved_lr, size_t frames) { fill(interleaved_lr, frames); };
}

void AudioInput::fill(int16_t* interleaved_lr, size_t frames) {
    if (from_file_) {
        size_t have = file_frames_.size() / 2;
        size_t n = file_at_ < have ? std::min(frames, have - file_at_) : 0;
        std::copy_n(file_frames_.begin() + static_cast<ptrdiff_t>(2 * file_at_), 2 * n, interleaved_lr);
        std::fill(interleaved_lr + 2 * n, interleaved_lr + 2 * frames, 0);
        file_at_ += n;
        return;
    }
    if (!tried_microphone_) open_microphone();
    if (buffer_)
        buffer_->read(interleaved_lr, frames);
    else
        std::fill(interleaved_lr, interleaved_lr + 2 * frames, 0);
}

void AudioInput::open_microphone() {
    tried_microphone_ = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        notice_ = std::string("no microphone: ") + SDL_GetError();
        return;
    }
    subsystem_ = true;
    SDL_AudioSpec want{}, have{};
    want.freq = 48'000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = &AudioInput::push;
    want.userdata = this;
    buffer_ = std::make_unique<FrameBuffer>(kCodecRate / 5);
    resampler_ = std::make_unique<Resampler>(48'000, kCodecRate);
    device_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (device_ == 0) {
        notice_ = std::string("no microphone: ") + SDL_GetError();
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
