// The phone as a person uses it: the real image from power-up, keys tapped on
// the board's keypad, and the screen read back as text at the positions the
// phone draws it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "display_fixture.h"
#include "screenshot.h"

namespace vboard::test {

class Phone : public Display {
protected:
    // From power-up to the first clock refresh: the home screen has been
    // drawn and the tick has sent the loop to the clock.
    void idle() { fw.board.run_for(from_ms(1000)); }

    // A key held `hold_ms` and then left alone `gap_ms`: the keypad driver
    // waits 100 ms after each release before it looks again.
    void tap(char name, double hold_ms = 100, double gap_ms = 250) {
        int code = vboard::Keypad::code_of(name);
        fw.board.keypad().press(code);
        fw.board.run_for(from_ms(hold_ms));
        fw.board.keypad().release(code);
        fw.board.run_for(from_ms(gap_ms));
    }
    void type(const std::string& keys) {
        for (char k : keys) tap(k);
    }

    // What the frame buffer holds now (the panel shows it from its next
    // frame on).
    Picture frame() {
        Picture p(kWidth * kHeight);
        const uint8_t* fb = fw.board.sdram() + (kFrameBuffer - 0x0C000000);
        for (uint32_t n = 0; n < p.size(); ++n) {
            uint32_t word;
            std::memcpy(&word, fb + 4 * (n / 8), 4);
            p[n] = (word >> (28 - 4 * (n % 8))) & 0xF;
        }
        return p;
    }

    // Empty when `s` stands at (x, y) as lcd_printf_x2 (scale 2, x in
    // single-size units) or lcd_printf (scale 1) draws it; else what differs.
    std::string shows(int x, int y, const std::string& s, int scale = 2) {
        Picture got = frame();
        Picture want = got;
        int column = scale == 2 ? 2 * x - 19 : x;
        for (char c : s) {
            cell(want, column, y, static_cast<uint8_t>(c), scale);
            column += 8 * scale;
        }
        return difference(got, want);
    }
    // Whether columns left..right of rows top..bottom are all at `level`.
    bool plain(unsigned left, unsigned top, unsigned right, unsigned bottom, uint8_t level = 0) {
        Picture p = frame();
        for (unsigned y = top; y <= bottom; ++y)
            for (unsigned x = left; x <= right; ++x)
                if (p[kWidth * y + x] != level) return false;
        return true;
    }

    // How often `function` is entered within `duration`, each call run to its
    // return.
    int entries(const std::string& function, double duration_ms) {
        const Cycles end = fw.board.now() + from_ms(duration_ms);
        int count = 0;
        while (fw.board.now() < end && fw.board.run_to(fw.sym(function), end - fw.board.now())) {
            ++count;
            fw.board.run_to(fw.board.cpu().reg(14), from_ms(10'000));
        }
        return count;
    }

    // Module-local variables of the image, by their plain names.
    uint32_t local(const std::string& name) const {
        return fw.sym("_ZN12_GLOBAL__N_1" + std::to_string(name.size()) + name + "E");
    }

    uint8_t estado() { return fw.var8("estado"); }

    void expect_picture(const std::string& name) {
        fw.board.run_for(from_ms(40));  // a whole frame scanned out
        std::string file = std::string(TEST_DATA_DIR) + "/" + name + ".png";
        if (std::getenv("UPDATE_GOLDEN")) save_png(file, panel_picture(fw.board.panel()));
        EXPECT_EQ(screen_mismatch(fw.board.panel(), file), "");
    }
};

}  // namespace vboard::test
