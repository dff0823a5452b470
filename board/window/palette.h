// The window's colours.
#pragma once

#include <SDL2/SDL_pixels.h>

namespace vboard::window::palette {

// All are fully opaque; the pairs ending in Down or On and Off show the same part in its two
// states.
constexpr SDL_Color kBackground{48, 52, 58, 255}, kBezel{24, 26, 30, 255}, kKeyCap{222, 222, 218, 255},
    kKeyDown{120, 166, 222, 255}, kInk{20, 20, 20, 255}, kRole{70, 70, 70, 255}, kCaption{200, 204, 210, 255},
    kLedOn{255, 48, 40, 255}, kLedOff{80, 24, 22, 255}, kSegmentOn{255, 60, 40, 255}, kSegmentOff{52, 20, 18, 255},
    kWarning{255, 196, 64, 255};

}  // namespace vboard::window::palette
