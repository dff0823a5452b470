// The built-in 8x16 bitmap font that the LCD text functions draw from.
#pragma once

#include "types.h"

// 256 glyphs indexed by character code, each 16 rows top row first. In a row,
// bit 7 is the leftmost column and a set bit is ink. Codes without a picture
// are 16 zero bytes.
struct font_table {
    uint8 glyph[256][16];
};

extern "C" {

extern const font_table font;

}
