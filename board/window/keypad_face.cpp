/*
 * Holds the table of keys by row and column, and answers two lookups: where a key code sits and
 * which code a computer key means.
 */
#include "keypad_face.h"

namespace vboard::window {

const std::array<std::array<KeyFace, 4>, 4> kKeypadFace = {{
    {{{1, ""}, {2, ""}, {3, ""}, {10, "erase"}}},
    {{{4, ""}, {5, ""}, {6, ""}, {11, "agenda"}}},
    {{{7, ""}, {8, ""}, {9, ""}, {12, "paint"}}},
    {{{14, "call / hang up"}, {0, ""}, {15, "time / OK"}, {13, "record"}}},
}};

GridPosition grid_position(int code) {
    // Built on the first call by turning the table round: code 14 gets row 3, column 0. The table
    // has each code from 0 to 15 once, so no entry is left at its default.
    static const std::array<GridPosition, 16> positions = [] {
        std::array<GridPosition, 16> p{};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) p[kKeypadFace[r][c].code] = {r, c};
        return p;
    }();
    return positions.at(code);
}

std::optional<int> key_for(SDL_Keycode key) {
    if (key >= SDLK_0 && key <= SDLK_9) return key - SDLK_0;
    if (key >= SDLK_a && key <= SDLK_f) return 10 + (key - SDLK_a);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 1 + (key - SDLK_KP_1);
    // The number pad's 0 comes after its 9 in SDL's numbering, so the range above cannot cover it.
    switch (key) {
        case SDLK_KP_0: return 0;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return 14;
        case SDLK_BACKSPACE:
        case SDLK_DELETE: return 10;
        case SDLK_SPACE: return 15;
        default: return std::nullopt;
    }
}

}  // namespace vboard::window
