#include "audio_device.h"

#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>

namespace vboard::window {

namespace {

// ALSA prints every step of a failed device search (eight lines without a
// sound card) unless the process gives it a handler of its own.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

bool init_audio() {
    snd_lib_error_set_handler(&quiet_alsa);
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

SDL_AudioDeviceID open_audio_device(bool capture, SDL_AudioCallback callback, void* user, SDL_AudioSpec& have,
                                    std::string& error) {
    SDL_AudioSpec want{};
    want.freq = 48'000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = callback;
    want.userdata = user;
    SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &want, &have, capture ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) error = SDL_GetError();
    return device;
}

}  // namespace vboard::window
