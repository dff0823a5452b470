// What the window shows, as plain values: the panel's grey levels, the keys
// and buttons held, the LEDs, the digit display, the pause button and the
// status line. The window draws and presents a frame only when this differs
// from what it presented last, so that an idle phone costs the host little.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"
#include "pacer.h"

namespace vboard::window {

struct FaceState {
    std::vector<uint8_t> panel;   // grey levels 0..15, as Panel::levels gives them
    uint16_t keys_held = 0;       // bit n: key code n
    uint8_t buttons_pressed = 0;  // bit 0: button 1
    uint8_t leds_lit = 0;         // bit 0: the left LED
    std::string segments;         // the digit display's lit segments
    bool paused = false;
    std::string status;
    bool warning = false;  // the status line in the warning colour
    int scale = 0;

    bool operator==(const FaceState&) const = default;

    // The board's part; the window fills in the rest.
    static FaceState of(Board& board);
};

// The status line's figures (virtual time and speed). They change with every
// frame while the board runs; they are taken again at most every kPeriod, so
// that they alone do not have the whole window drawn sixty times a second.
class StatusFigures {
public:
    static constexpr Pacer::Nanoseconds kPeriod = 500'000'000;

    const std::string& at(Pacer::Nanoseconds wall_now, Cycles virtual_now, double speed);

private:
    std::string text_;
    Pacer::Nanoseconds taken_ = 0;
};

}  // namespace vboard::window
