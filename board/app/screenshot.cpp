/*
 * Turns the panel's levels into grey pictures, saves and loads PNG files through libpng, and
 * compares grey pictures pixel by pixel. Saving hands write_png an open descriptor from
 * replace_file. Loading takes two steps, header then pixels, so that the size can be checked
 * between them. screen_mismatch joins these parts: it loads a stored picture, compares the panel
 * with it and saves two more pictures when they differ.
 */
#include "screenshot.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "elf_image.h"
#include "file_replace.h"

namespace vboard {

GreyImage panel_picture(Panel& panel) {
    // The pixels start as panel levels and the loop converts them to grey values in place.
    GreyImage image{Panel::kWidth, Panel::kHeight, panel.levels()};
    for (uint8_t& p : image.pixels) p = Panel::luminance(p);
    return image;
}

namespace {

// Writes the picture to `fd`, which stays open. Gives what went wrong, or nothing.
std::string write_png(int fd, unsigned width, unsigned height, png_uint_32 format, const uint8_t* pixels) {
    // fclose closes the descriptor under its stream, so the stream gets a duplicate and the
    // caller's fd survives.
    int own = dup(fd);
    FILE* file = own < 0 ? nullptr : fdopen(own, "wb");
    if (!file) {
        std::string why = std::strerror(errno);
        // Without a stream nothing else would close the duplicate; the reason is already saved,
        // since close may change errno.
        if (own >= 0) close(own);
        return why;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = format;
    std::string why;
    // libpng takes a row stride of 0 as rows packed without gaps.
    if (!png_image_write_to_stdio(&png, file, 0, pixels, 0, nullptr))
        why = png.message;
    else if (std::fflush(file) != 0 || std::ferror(file))
        why = std::strerror(errno);
    // Buffered data can still fail at the close; an earlier reason is kept.
    if (std::fclose(file) != 0 && why.empty()) why = std::strerror(errno);
    return why;
}

// libpng removes a file it fails to write, so the picture replaces the target
// only once it is complete.
void save(const std::string& path, unsigned width, unsigned height, png_uint_32 format, const uint8_t* pixels) {
    // A file that may not be written is refused, as a direct write would be.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0)
        throw UserError(path + ": cannot write the picture: " + std::strerror(errno));
    replace_file(path, "cannot write the picture", 0666, false,
                 [&](int fd) { return write_png(fd, width, height, format, pixels); });
}

void begin_read(png_image& png, const std::string& path) {
    // Opening a pipe or a device could wait for ever.
    std::error_code ec;
    // A path that does not exist passes this test, and libpng then reports that it cannot be
    // opened.
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
        throw UserError(path + ": cannot read the picture: not a file");
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        throw UserError(path + ": cannot read the picture: " + png.message);
}

void finish_read(png_image& png, const std::string& path, png_uint_32 format, std::vector<uint8_t>& pixels) {
    png.format = format;
    // The size depends on the format set just above: 320x240 pixels take 76800 bytes in grey and
    // 230400 in RGB.
    pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr))
        throw UserError(path + ": cannot read the picture: " + png.message);
}

}  // namespace

void save_png(const std::string& path, const GreyImage& image) {
    save(path, image.width, image.height, PNG_FORMAT_GRAY, image.pixels.data());
}

void save_png(const std::string& path, const RgbImage& image) {
    save(path, image.width, image.height, PNG_FORMAT_RGB, image.pixels.data());
}

RgbImage load_rgb_png(const std::string& path) {
    png_image png{};
    begin_read(png, path);
    RgbImage image{png.width, png.height, {}};
    finish_read(png, path, PNG_FORMAT_RGB, image.pixels);
    return image;
}

GreyImage load_png(const std::string& path, unsigned width, unsigned height) {
    png_image png{};
    begin_read(png, path);
    if (png.width != width || png.height != height) {
        // This way out skips finish_read, so libpng's read state is freed here; width and height
        // stay readable in png.
        png_image_free(&png);
        throw UserError(path + ": the picture is " + std::to_string(png.width) + "x" + std::to_string(png.height) +
                        " pixels, not " + std::to_string(width) + "x" + std::to_string(height));
    }
    // Grey files come back exactly as stored; colour ones are converted to grey.
    GreyImage image{png.width, png.height, {}};
    finish_read(png, path, PNG_FORMAT_GRAY, image.pixels);
    return image;
}

ImageDifference compare(const GreyImage& a, const GreyImage& b) {
    ImageDifference d;
    if (a.width != b.width || a.height != b.height) {
        unsigned w = std::max(a.width, b.width), h = std::max(a.height, b.height);
        // The larger extent of each side counts as different: 2x3 against 4x1 gives 12 pixels,
        // columns 0..3, rows 0..2. The tests for zero keep w - 1 and h - 1 from wrapping.
        return {size_t(w) * h, 0, 0, w ? w - 1 : 0, h ? h - 1 : 0};
    }
    for (unsigned y = 0; y < a.height; ++y) {
        for (unsigned x = 0; x < a.width; ++x) {
            size_t i = size_t(y) * a.width + x;
            if (a.pixels[i] == b.pixels[i]) continue;
            // The first difference sets all four bounds; starting from 0, left and top could never
            // move up to it.
            if (d.pixels == 0) {
                d.left = d.right = x;
                d.top = d.bottom = y;
            }
            ++d.pixels;
            d.left = std::min(d.left, x);
            d.right = std::max(d.right, x);
            d.top = std::min(d.top, y);
            d.bottom = std::max(d.bottom, y);
        }
    }
    return d;
}

RgbImage difference_picture(const GreyImage& shown, const GreyImage& expected) {
    // Both pictures must have the same size, because one index runs through both.
    RgbImage out{shown.width, shown.height, std::vector<uint8_t>(size_t(shown.width) * shown.height * 3)};
    for (size_t i = 0; i < shown.pixels.size(); ++i) {
        uint8_t* rgb = &out.pixels[3 * i];
        if (shown.pixels[i] != expected.pixels[i]) {
            rgb[0] = 255, rgb[1] = 0, rgb[2] = 0;
        } else {
            // The picture itself, faded, so that the red stands out where it differs.
            uint8_t faded = static_cast<uint8_t>(191 + shown.pixels[i] / 4);
            // A quarter of the pixel is 0..63, so faded runs from 191 for black to 254 for white.
            rgb[0] = rgb[1] = rgb[2] = faded;
        }
    }
    return out;
}

std::string screen_mismatch(Panel& panel, const std::string& path) {
    GreyImage expected = load_png(path, Panel::kWidth, Panel::kHeight);
    GreyImage shown = panel_picture(panel);
    ImageDifference d = compare(shown, expected);
    if (d.same()) return "";
    std::string why = "the screen differs from " + path + " in " + std::to_string(d.pixels) +
                      (d.pixels == 1 ? " pixel" : " pixels") + ", within columns " + std::to_string(d.left) + ".." +
                      std::to_string(d.right) + ", rows " + std::to_string(d.top) + ".." + std::to_string(d.bottom);
    std::filesystem::path stem(path);
    // Drops the extension: "a/menu.png" gives "a/menu.actual.png" and "a/menu.diff.png".
    stem.replace_extension();
    std::string actual = stem.string() + ".actual.png", diff = stem.string() + ".diff.png";
    try {
        save_png(actual, shown);
        save_png(diff, difference_picture(shown, expected));
        why += "; the screen is in " + actual + ", the differences in red in " + diff;
    } catch (const UserError& e) {
        // A failed save is only added to the text, so the mismatch itself is still reported.
        why += std::string("; ") + e.what();
    }
    return why;
}

}  // namespace vboard
