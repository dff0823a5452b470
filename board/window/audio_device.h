// The host's default audio device through SDL, as the speaker and the
// microphone open it: 16-bit stereo, 48 kHz asked for, buffers of 512 frames
// handed to a callback on SDL's own thread.
#pragma once

#include <SDL2/SDL_audio.h>

#include <string>

namespace vboard::window {

// Starts SDL's audio, with the sound library's own messages silenced: the
// caller reports the one reason that matters (SDL_GetError) itself.
bool init_audio();

// Opens the device (the microphone when `capture`) with SDL's audio already
// initialised; gives 0 and the reason in `error` when there is none. An
// output device may take another rate, which `have` tells.
SDL_AudioDeviceID open_audio_device(bool capture, SDL_AudioCallback callback, void* user, SDL_AudioSpec& have,
                                    std::string& error);

}  // namespace vboard::window
