// The keypad as the window draws it: the sixteen keys where they sit on the
// board (each printed with its name, Keypad::name_of) and what each does in
// the phone, and the computer keys that stand for them.
#pragma once

#include <SDL2/SDL_keycode.h>

#include <array>
#include <optional>

namespace vboard::window {

struct KeyFace {
    int code;          // the key's code 0..15
    const char* role;  // its role in the phone; empty for the digits
};

// Row by row from the top left, as on the board.
extern const std::array<std::array<KeyFace, 4>, 4> kKeypadFace;

// Where key `code` (0..15) sits: row and column 0..3.
struct GridPosition {
    int row, column;
};
GridPosition grid_position(int code);

// The keypad key a computer key stands for: digits (top row and number pad)
// and A..F by name, and the named keys of the roles: Enter calls or hangs up
// (E), Backspace and Delete erase (A), Space is time setting and OK (F).
std::optional<int> key_for(SDL_Keycode key);

}  // namespace vboard::window
