/*
 * Computes each rectangle of the face once, in the constructor, from positions at scale 1
 * multiplied by the scale. The drawing code and hit use the same rectangles, so a click lands on
 * what is seen there. A new scale takes a new Layout.
 */
#include "layout.h"

#include <algorithm>

#include "../devices/panel.h"
#include "keypad_face.h"

namespace vboard::window {

namespace {
constexpr int kMargin = 8;
constexpr int kKeypadX = kMargin + static_cast<int>(Panel::kWidth) + 12;
constexpr int kKeyWidth = 60, kKeyHeight = 52, kKeyGap = 6;
constexpr int kBelowPanel = kMargin + static_cast<int>(Panel::kHeight) + 10;
constexpr int kControlWidth = 78, kControlGap = 12, kControlHeight = 24;
// The keypad starts at 340 and is 4 * 60 + 3 * 6 = 258 wide; with the margin of 8 that makes 606.
// Changing one size without the others stops the build here.
static_assert(kKeypadX + 4 * kKeyWidth + 3 * kKeyGap + kMargin == Layout::kWidth);
static_assert(kBelowPanel + 58 + 10 + kMargin == Layout::kHeight);
}  // namespace

// A scale below 1 is raised to 1, which also keeps panel_pixel from dividing by zero.
Layout::Layout(int scale) : scale_(std::max(1, scale)) {
    panel_ = scaled(kMargin, kMargin, Panel::kWidth, Panel::kHeight);
    for (int code = 0; code < 16; ++code) {
        GridPosition p = grid_position(code);
        // Code 14 sits in row 3, column 0, so at scale 1 its corner is at 340, 8 + 3 * 58 = 182.
        keys_[code] = scaled(kKeypadX + p.column * (kKeyWidth + kKeyGap), kMargin + p.row * (kKeyHeight + kKeyGap),
                             kKeyWidth, kKeyHeight);
    }
    leds_[0] = scaled(20, kBelowPanel + 6, 14, 14);
    leds_[1] = scaled(62, kBelowPanel + 6, 14, 14);
    digit_ = scaled(104, kBelowPanel, 26, 38);
    buttons_[0] = scaled(150, kBelowPanel + 6, 64, kControlHeight);
    buttons_[1] = scaled(226, kBelowPanel + 6, 64, kControlHeight);
    pause_ = scaled(kKeypadX, kBelowPanel + 6, kControlWidth, kControlHeight);
    reset_ = scaled(kKeypadX + kControlWidth + kControlGap, kBelowPanel + 6, kControlWidth, kControlHeight);
    power_ = scaled(kKeypadX + 2 * (kControlWidth + kControlGap), kBelowPanel + 6, kControlWidth, kControlHeight);
    status_ = scaled(kMargin, kBelowPanel + 42, kWidth - 2 * kMargin, 14);
    hint_ = scaled(kMargin, kBelowPanel + 58, kWidth - 2 * kMargin, 10);
}

// The tighter side decides: 1920 x 1000 allows 3 across but 2 down, so the scale is 2.
int Layout::fit_scale(int width, int height) { return std::max(1, std::min(width / kWidth, height / kHeight)); }

Hit Layout::hit(int x, int y) const {
    if (panel_.contains(x, y)) return {Hit::Kind::Panel, 0};
    for (int code = 0; code < 16; ++code)
        if (keys_[code].contains(x, y)) return {Hit::Kind::Key, code};
    for (int b = 1; b <= 2; ++b)
        if (button(b).contains(x, y)) return {Hit::Kind::Button, b};
    if (pause_.contains(x, y)) return {Hit::Kind::Pause, 0};
    if (reset_.contains(x, y)) return {Hit::Kind::Reset, 0};
    if (power_.contains(x, y)) return {Hit::Kind::Power, 0};
    return {};
}

PanelPixel Layout::panel_pixel(int x, int y) const {
    // At scale 2 the panel starts at 16: x = 101 gives column 42, x = 10 gives -3 and is moved to
    // 0.
    int column = std::clamp((x - panel_.x) / scale_, 0, static_cast<int>(Panel::kWidth) - 1);
    int row = std::clamp((y - panel_.y) / scale_, 0, static_cast<int>(Panel::kHeight) - 1);
    return {column, row};
}

}  // namespace vboard::window
