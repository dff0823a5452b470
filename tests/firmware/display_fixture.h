// What the display tests on the real image share: tables of calls, the panel's picture, pictures composed from
// rectangles and glyphs to compare it with, and a guard band after the frame buffer.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "firmware.h"

namespace vboard::test {

constexpr uint32_t kFrameBuffer = 0x0C300000;
constexpr uint32_t kFrameWords = 9600;
constexpr unsigned kWidth = 320, kHeight = 240;

using Picture = std::vector<uint8_t>;  // grey levels, row by row

// Inclusive bounds.
struct Rect {
    unsigned left, top, right, bottom;
    uint8_t level;
};

// A firmware call, for tables of drawing steps.
struct Call {
    std::string function;
    std::vector<uint32_t> args;
};

class Display : public ::testing::Test {
protected:
    static constexpr uint32_t kGuard = kFrameBuffer + 4 * kFrameWords;
    static constexpr uint32_t kGuardWords = 64;
    static constexpr uint32_t kGuardValue = 0xDEADBEEF;

    void SetUp() override {
        fw.boot();
        for (uint32_t i = 0; i < kGuardWords; ++i) fw.board.write32(kGuard + 4 * i, kGuardValue);
    }
    void TearDown() override {
        for (uint32_t i = 0; i < kGuardWords; ++i)
            ASSERT_EQ(fw.board.read32(kGuard + 4 * i), kGuardValue) << "written beyond the frame buffer";
    }

    uint32_t call(const Call& c) { return fw.call(c.function, c.args); }

    // Strings for the calls, one after another in scratch memory.
    uint32_t text(const std::string& s) {
        uint32_t at = Firmware::kScratch + next_string_;
        next_string_ += static_cast<uint32_t>(s.size()) + 1;
        return fw.put_string(s, at);
    }

    Picture screen() { return fw.board.panel().levels(); }

    static Picture blank() { return Picture(kWidth * kHeight, 0); }

    // Pixel (x, y) of the linearly addressed screen: x past 319 runs on into
    // the next rows, and what lies beyond the last pixel is dropped.
    static void plot(Picture& p, int x, int y, uint8_t level) {
        uint32_t n = kWidth * static_cast<uint16_t>(y) + static_cast<uint16_t>(x);
        if (n < p.size()) p[n] = level;
    }
    static void paint(Picture& p, const Rect& r) {
        for (unsigned y = r.top; y <= r.bottom; ++y)
            for (unsigned x = r.left; x <= r.right; ++x) plot(p, x, y, r.level);
    }

    uint8_t glyph_row(uint8_t code, int row) { return fw.board.read8(fw.sym("font") + 16 * code + row); }

    // A whole text cell, ink `level` and background 0, each glyph pixel
    // `scale` x `scale` screen pixels, its top left screen pixel at (x, y).
    void cell(Picture& p, int x, int y, uint8_t code, int scale, uint8_t level = 15) {
        for (int r = 0; r < 16; ++r) {
            uint8_t bits = glyph_row(code, r);
            for (int c = 0; c < 8; ++c)
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        plot(p, x + scale * c + dx, y + scale * r + dy, (bits >> (7 - c)) & 1 ? level : 0);
        }
    }
    // The cells of `s` side by side from (x, y), as the text functions draw
    // them at `scale`.
    void draw_text(Picture& p, int x, int y, const std::string& s, int scale) {
        for (char c : s) {
            cell(p, x, y, static_cast<uint8_t>(c), scale);
            x += 8 * scale;
        }
    }

    // Empty when equal, else how many pixels differ and the first of them.
    static std::string difference(const Picture& got, const Picture& want) {
        size_t count = 0, first = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i] && count++ == 0) first = i;
        if (count == 0) return "";
        return std::to_string(count) + " pixels differ, the first at (" + std::to_string(first % kWidth) + ", " +
               std::to_string(first / kWidth) + "): " + std::to_string(got[first]) + " instead of " +
               std::to_string(want[first]);
    }

    Firmware fw;

private:
    uint32_t next_string_ = 0;
};

}  // namespace vboard::test
