// The phone as a person uses it: the real image from power-up, keys tapped on
// the board's keypad, and the screen read back as text at the positions the
// phone draws it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "display_fixture.h"
#include "screenshot.h"

namespace vboard::test {

// What the keypad's time-out read gives when no key came.
constexpr uint8_t kTimedOut = 0xFE;

class Phone : public Display {
protected:
    static constexpr uint32_t kReads = Firmware::kScratch + 0x2000;  // next read's address, then the codes
    static constexpr uint32_t kStub = Firmware::kScratch + 0x3000;
    static constexpr uint32_t kTouched = Firmware::kScratch + 0x18000;  // next touch's address, then x, y pairs
    static constexpr uint32_t kTouchStub = Firmware::kScratch + 0x1F100;

    // From power-up to the first clock refresh after the start-up sound: the
    // home screen has been drawn, the sound played (2.8 s, during which keys
    // would go unread), and a tick (every 0.54 s) has sent the loop to the
    // clock.
    void idle() {
        if (!fw.board.run_to(fw.sym("sonidoInicial"), from_ms(1000))) {
            ADD_FAILURE() << "the start-up sound did not begin within 1 s of power-up";
            return;
        }
        if (!fw.board.run_to(fw.board.cpu().reg(14), from_ms(5000))) {
            ADD_FAILURE() << "the start-up sound did not end within 5 s";
            return;
        }
        fw.board.run_for(from_ms(600));
    }

    // A key held `hold_ms` and then left alone `gap_ms`: the keypad driver
    // waits 100 ms after each release before it looks again.
    void tap(char name, double hold_ms = 100, double gap_ms = 250) {
        int code = vboard::Keypad::code_of(name);
        fw.board.keypad().press(code);
        fw.board.run_for(from_ms(hold_ms));
        fw.board.keypad().release(code);
        fw.board.run_for(from_ms(gap_ms));
    }
    // Presses a key now and lets it go `hold_ms` later, while the board runs.
    void press_for(char name, double hold_ms = 100) {
        int code = vboard::Keypad::code_of(name);
        fw.board.keypad().press(code);
        fw.later(from_ms(hold_ms), [this, code] { fw.board.keypad().release(code); });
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

    // `s` as lcd_printf_x2 draws it at (x, y): scale 2, x in single-size
    // units.
    void draw_x2(Picture& p, int x, int y, const std::string& s) { draw_text(p, 2 * x - 19, y, s, 2); }
    // Empty when `s` stands at (x, y) as lcd_printf_x2 (scale 2) or
    // lcd_printf (scale 1) draws it; else what differs.
    std::string shows(int x, int y, const std::string& s, int scale = 2) {
        Picture got = frame();
        Picture want = got;
        if (scale == 2)
            draw_x2(want, x, y, s);
        else
            draw_text(want, x, y, s, scale);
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
    // The nine entries of the number being dialled.
    std::array<uint8_t, 9> dialled() {
        std::array<uint8_t, 9> b{};
        const std::vector<uint8_t> bytes = fw.read_bytes(fw.sym("buffer"), b.size());
        std::copy(bytes.begin(), bytes.end(), b.begin());
        return b;
    }

    // From here on the keypad's reads give the codes of reads() in turn, so
    // that a case gives exactly the sequence it is about; the waits for a
    // release and the pauses between passes return at once.
    void script_keypad() {
        // ldr r1, [pc, #12]; ldr r2, [r1]; ldrb r0, [r2], #1; str r2, [r1]; bx lr; .word kReads
        const uint32_t stub[] = {0xE59F100C, 0xE5912000, 0xE4D20001, 0xE5812000, 0xE12FFF1E, kReads};
        code(kStub, stub);
        for (const char* f : {"keypad_getchar", "keypad_timeout_getchar"}) fw.redirect(f, kStub);
        for (const char* f : {"keypad_wait_keyup", "timer3_delay_ms"}) fw.return_at_once(f);
    }
    // From here on each complete touch that ts_getpos waits for gives the
    // next x, y pair of the list at kTouched (see touches()).
    void script_touches() {
        const uint32_t getpos[] = {0xE59FC01C, 0xE59C2000, 0xE1D230B0, 0xE1C030B0, 0xE1D230B2,
                                   0xE1C130B0, 0xE2822004, 0xE58C2000, 0xE12FFF1E, kTouched};
        code(kTouchStub, getpos);
        fw.redirect("ts_getpos", kTouchStub);
    }
    // The touches ts_getpos gives from now on: x from the left, y from the bottom.
    void touches(const std::vector<std::pair<uint16_t, uint16_t>>& p) { pairs(kTouched, p); }
    // A list of x, y pairs at `list`, after the word holding the next pair's address.
    void pairs(uint32_t list, const std::vector<std::pair<uint16_t, uint16_t>>& p) {
        fw.board.write32(list, list + 4);
        for (uint32_t k = 0; k < p.size(); ++k) {
            fw.write16(list + 4 + 4 * k, p[k].first);
            fw.write16(list + 6 + 4 * k, p[k].second);
        }
    }
    // Instruction words (a stub's code and its literals) from `at` on.
    template <size_t N>
    void code(uint32_t at, const uint32_t (&words)[N]) {
        for (uint32_t k = 0; k < N; ++k) fw.board.write32(at + 4 * k, words[k]);
    }

    // The codes the keypad gives from now on; OK once they have run out.
    void reads(std::vector<uint8_t> codes) {
        codes.resize(codes.size() + 64, 15);
        fw.board.write32(kReads, kReads + 4);
        for (size_t k = 0; k < codes.size(); ++k) fw.board.write8(kReads + 4 + static_cast<uint32_t>(k), codes[k]);
    }
    // The reads that type `word` in name entry, and OK to end it.
    static std::vector<uint8_t> name_reads(const std::string& word) {
        static const char* const kRows[10] = {"   ", "cab", "fde", "igh", "ljk", "\xF1mn", "qop", "trs", "wuv", "zxy"};
        std::vector<uint8_t> r;
        for (char c : word)
            for (uint8_t key = 0; key < 10; ++key)
                if (const char* at = std::strchr(kRows[key], c)) {
                    int presses = at - kRows[key] == 0 ? 3 : static_cast<int>(at - kRows[key]);
                    r.push_back(key);
                    r.insert(r.end(), presses, key);
                    r.push_back(kTimedOut);
                    break;
                }
        r.insert(r.end(), {15, 15});
        return r;
    }

    void expect_picture(const std::string& name) {
        fw.board.run_for(from_ms(40));  // a whole frame scanned out
        std::string file = std::string(TEST_DATA_DIR) + "/" + name + ".png";
        if (std::getenv("UPDATE_GOLDEN")) save_png(file, panel_picture(fw.board.panel()));
        EXPECT_EQ(screen_mismatch(fw.board.panel(), file), "");
    }
};

}  // namespace vboard::test
