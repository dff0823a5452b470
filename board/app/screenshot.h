// Pictures of the panel for people and for checks: 8-bit grey PNG files in
// which a pixel of grey level L is 255 - 17 L, so that every level is kept
// exactly and a stored picture can be compared pixel for pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../devices/panel.h"

namespace vboard {

struct GreyImage {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> pixels;  // row by row from the top left, 0 black .. 255 white
};

// A colour picture, 3 bytes a pixel (the desktop window's own).
struct RgbImage {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// What the panel shows now.
GreyImage panel_picture(Panel& panel);

// Both throw UserError naming the file and what went wrong. A picture of
// any other size than `width` x `height` is refused before its pixels are
// read. A failed save leaves a file that was there before as it was.
void save_png(const std::string& path, const GreyImage& image);
void save_png(const std::string& path, const RgbImage& image);
GreyImage load_png(const std::string& path, unsigned width, unsigned height);
RgbImage load_rgb_png(const std::string& path);

// Where two pictures differ: how many pixels, and the smallest rectangle
// holding them all (inclusive bounds). Pictures of different sizes differ
// everywhere.
struct ImageDifference {
    size_t pixels = 0;
    unsigned left = 0, top = 0, right = 0, bottom = 0;
    bool same() const { return pixels == 0; }
};
ImageDifference compare(const GreyImage& a, const GreyImage& b);

// The screen `shown` with every pixel that differs from `expected` in red
// and the others faded.
RgbImage difference_picture(const GreyImage& shown, const GreyImage& expected);

// Compares the panel with the picture stored in `path`: empty when they
// match, otherwise what differs, and then the panel is also written beside
// it as NAME.actual.png and the differences as NAME.diff.png. Throws
// UserError when the file cannot be read or is not of the panel's size.
std::string screen_mismatch(Panel& panel, const std::string& path);

}  // namespace vboard
