// The window's picture as a colour PNG file (what the person sees, for bug
// reports and for checking the window itself).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vboard::window {

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // row by row from the top left, 3 bytes a pixel
};

// Both throw UserError naming the file.
void save_rgb_png(const std::string& path, const RgbImage& image);
RgbImage load_rgb_png(const std::string& path);

}  // namespace vboard::window
