/*
 * Writes and reads 8-bit RGB pictures through libpng's simplified API, turning its failures into
 * UserError.
 */
#include "window_picture.h"

#include <png.h>

#include "elf_image.h"

#include "report.h"

namespace vboard::window {

void save_rgb_png(const std::string& path, const RgbImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // Stride 0 means rows without padding, so pixels must hold width * height * 3 bytes.
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr))
        throw UserError(path + ": cannot write the window's picture: " + png.message);
}

RgbImage load_rgb_png(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        throw UserError(path + ": cannot read the picture: " + png.message);
    // Set after the header read, which stores the file's own format here, and before
    // PNG_IMAGE_SIZE, which depends on it: 2 by 2 pixels take 12 bytes.
    png.format = PNG_FORMAT_RGB;
    RgbImage image{static_cast<int>(png.width), static_cast<int>(png.height),
                   std::vector<uint8_t>(PNG_IMAGE_SIZE(png))};
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
        throw UserError(path + ": cannot read the picture: " + png.message);
    return image;
}

}  // namespace vboard::window
