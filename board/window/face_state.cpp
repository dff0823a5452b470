/*
 * Reads the board's visible state into a plain value that can be compared, and formats the time
 * and speed for the status line.
 */
#include "face_state.h"

#include <cstdio>

namespace vboard::window {

FaceState FaceState::of(Board& board) {
    FaceState f;
    f.panel = board.panel().levels();
    for (int code = 0; code < Keypad::kKeys; ++code)
        if (board.keypad().held(code)) f.keys_held |= static_cast<uint16_t>(1u << code);
    // Buttons count from 1 and bits from 0, so button 2 sets the value 2.
    for (int b = 1; b <= 2; ++b)
        if (board.buttons().pressed(b)) f.buttons_pressed |= static_cast<uint8_t>(1u << (b - 1));
    if (board.leds().lit(Leds::Which::Left)) f.leds_lit |= 1;
    if (board.leds().lit(Leds::Which::Right)) f.leds_lit |= 2;
    f.segments = board.digit_display().segments();
    return f;
}

const std::string& StatusFigures::at(Pacer::Nanoseconds wall_now, Cycles virtual_now, double speed) {
    // The empty text makes the first call format at any clock value; later calls return the old
    // text until 500 ms have passed.
    if (text_.empty() || wall_now - taken_ >= kPeriod) {
        char figures[64];
        std::snprintf(figures, sizeof figures, "%.3f s   x%.2f", to_seconds(virtual_now), speed);
        text_ = figures;
        taken_ = wall_now;
    }
    return text_;
}

}  // namespace vboard::window
