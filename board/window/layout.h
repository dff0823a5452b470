// Where everything sits in the window. The whole face is drawn at one integer
// scale, so that every panel pixel is a square of scale x scale window pixels
// and a click maps back to exactly one panel pixel.
#pragma once

#include <array>
#include <optional>

namespace vboard::window {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// What lies under a point of the window.
struct Hit {
    enum class Kind { None, Panel, Key, Button, Pause, Reset, Power };
    Kind kind = Kind::None;
    int index = 0;  // the key's code, or the push button 1 or 2
    bool operator==(const Hit&) const = default;
};

struct PanelPixel {
    int column, row;
};

class Layout {
public:
    // The window's size at scale 1.
    static constexpr int kWidth = 606, kHeight = 334;

    explicit Layout(int scale);

    // The largest scale at which the face fits into `width` x `height`,
    // at least 1.
    static int fit_scale(int width, int height);

    int scale() const { return scale_; }
    int width() const { return kWidth * scale_; }
    int height() const { return kHeight * scale_; }

    const Rect& panel() const { return panel_; }
    const Rect& key(int code) const { return keys_[code]; }
    const Rect& led(int which) const { return leds_[which]; }  // 0 left, 1 right
    const Rect& digit_display() const { return digit_; }
    const Rect& button(int number) const { return buttons_[number - 1]; }
    const Rect& pause() const { return pause_; }
    const Rect& reset() const { return reset_; }
    const Rect& power() const { return power_; }
    const Rect& status() const { return status_; }
    const Rect& hint() const { return hint_; }

    Hit hit(int x, int y) const;
    // The panel pixel under a window point, the point first moved to the
    // panel's nearest edge when it lies outside: a stylus dragged off the
    // glass stays on its border.
    PanelPixel panel_pixel(int x, int y) const;

private:
    Rect scaled(int x, int y, int w, int h) const { return {x * scale_, y * scale_, w * scale_, h * scale_}; }

    int scale_;
    Rect panel_;
    std::array<Rect, 16> keys_;
    std::array<Rect, 2> leds_;
    Rect digit_;
    std::array<Rect, 2> buttons_;
    Rect pause_, reset_, power_, status_, hint_;
};

}  // namespace vboard::window
