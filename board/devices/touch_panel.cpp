#include "touch_panel.h"

#include <algorithm>

namespace vboard {
namespace {

constexpr int kFirstDriveLine = 4;  // PE4..PE7
constexpr int kPressLine = 2;       // PG2
constexpr int kAinX = 1, kAinY = 0;

}  // namespace

TouchPanel::TouchPanel(IoPorts& ports, Adc& adc, const TouchPanelConfig& config)
    : ports_(ports), config_(config), noise_(config.seed) {
    config_.noise = std::max(0, config_.noise);
    ports_.listen([this](Port port, int pin, bool) {
        if (port == Port::E && pin >= kFirstDriveLine && pin < kFirstDriveLine + 4) update_press_line();
    });
    adc.connect(kAinX, [this] {
        return sample(Circuit::MeasureX, config_.x_left, config_.x_right, column_ / double(kColumns - 1));
    });
    adc.connect(kAinY, [this] {
        return sample(Circuit::MeasureY, config_.y_bottom, config_.y_top, (kRows - 1 - row_) / double(kRows - 1));
    });
}

TouchPanel::Circuit TouchPanel::circuit() const {
    unsigned lines = 0;
    for (int n = 0; n < 4; ++n) lines |= unsigned(ports_.level(Port::E, kFirstDriveLine + n)) << n;
    switch (lines) {
        case 0b1011: return Circuit::Detect;    // PE4, PE5, PE7 high
        case 0b0110: return Circuit::MeasureX;  // PE5, PE6 high
        case 0b1001: return Circuit::MeasureY;  // PE4, PE7 high
        default: return Circuit::Off;
    }
}

// PG2 is driven from the port E listener: it is another port, so its own
// listeners run nested and see the levels already settled.
void TouchPanel::update_press_line() {
    bool low = touched_ && circuit() == Circuit::Detect;
    ports_.drive(Port::G, kPressLine, low ? Drive::Low : Drive::Float);
}

double TouchPanel::sample(Circuit powered, double at_edge_low, double at_edge_high, double fraction) {
    int span = 2 * config_.noise + 1;
    int noise = static_cast<int>(noise_() % static_cast<unsigned>(span)) - config_.noise;
    double code = touched_ && circuit() == powered ? at_edge_low + fraction * (at_edge_high - at_edge_low) + noise
                                                   : std::abs(noise) / 2.0;
    return code / Adc::kMaxResult;
}

void TouchPanel::place(int column, int row) {
    column_ = std::clamp(column, 0, kColumns - 1);
    row_ = std::clamp(row, 0, kRows - 1);
}

void TouchPanel::touch(int column, int row) {
    place(column, row);
    touched_ = true;
    update_press_line();
}

void TouchPanel::move(int column, int row) { place(column, row); }

void TouchPanel::untouch() {
    touched_ = false;
    update_press_line();
}

}  // namespace vboard
