/*
 * Works out what the touch circuit does from four port E levels and answers the converter's
 * requests for samples. The port listener calls drive_changed(), which restarts the charge when
 * the circuit changes and then sets the press line; touch() and untouch() set that line too.
 * sample() counts the charge from the later of the drive change and the touch.
 */
#include "touch_panel.h"

#include <algorithm>
#include <cmath>

namespace vboard {
namespace {

constexpr int kFirstDriveLine = 4;  // PE4..PE7
constexpr int kPressLine = 2;       // PG2
constexpr int kAinX = 1, kAinY = 0;
constexpr double kChargeCycles = from_us(500);

}  // namespace

TouchPanel::TouchPanel(Clock& clock, IoPorts& ports, Adc& adc, const TouchPanelConfig& config)
    : clock_(clock), ports_(ports), config_(config), noise_(config.seed) {
    // sample() takes a remainder by 2 * noise + 1, which must stay positive.
    config_.noise = std::max(0, config_.noise);
    ports_.listen([this](Port port, int pin, bool) {
        if (port == Port::E && pin >= kFirstDriveLine && pin < kFirstDriveLine + 4) drive_changed();
    });
    // The listener sees only later changes, so the levels present now are read once here.
    circuit_ = circuit();
    adc.connect(kAinX, [this](Cycles at) {
        return sample(at, Circuit::MeasureX, config_.x_left, config_.x_right, column_ / double(kColumns - 1));
    });
    // Rows count downwards but the reading grows upwards: row 239 gives fraction 0, row 0 gives 1.
    adc.connect(kAinY, [this](Cycles at) {
        return sample(at, Circuit::MeasureY, config_.y_bottom, config_.y_top, (kRows - 1 - row_) / double(kRows - 1));
    });
}

void TouchPanel::state(StateArchive& archive) {
    archive.section("touch panel");
    archive.io(circuit_);
    archive.io(powered_since_);
    archive.io(touched_since_);
    archive.io(noise_);
    archive.io(touched_);
    archive.io(column_);
    archive.io(row_);
    archive.check(column_ >= 0 && column_ < kColumns && row_ >= 0 && row_ < kRows,
                  "touch panel: stylus off the screen");
}

TouchPanel::Circuit TouchPanel::circuit() const {
    unsigned lines = 0;
    // Bit n is PE(4 + n), so PE4..PE7 = 1 1 0 1 becomes 0b1011.
    for (int n = 0; n < 4; ++n) lines |= unsigned(ports_.level(Port::E, kFirstDriveLine + n)) << n;
    switch (lines) {
        case 0b1011: return Circuit::Detect;    // PE4, PE5, PE7 high
        case 0b0110: return Circuit::MeasureX;  // PE5, PE6 high
        case 0b1001: return Circuit::MeasureY;  // PE4, PE7 high
        default: return Circuit::Off;
    }
}

void TouchPanel::drive_changed() {
    Circuit now = circuit();
    if (now != circuit_) {
        circuit_ = now;
        powered_since_ = clock_.now();
    }
    update_press_line();
}

// PG2 is driven from the port E listener: it is another port, so its own
// listeners run nested and see the levels already settled.
void TouchPanel::update_press_line() {
    bool low = touched_ && circuit() == Circuit::Detect;
    ports_.drive(Port::G, kPressLine, low ? Drive::Low : Drive::Float);
}

double TouchPanel::sample(Cycles at, Circuit powered, double at_edge_low, double at_edge_high, double fraction) {
    int span = 2 * config_.noise + 1;
    // Drawn before the touch test, so each sample takes one draw either way. With noise 3 the
    // remainder is 0..6 and the result -3..3.
    int noise = static_cast<int>(noise_() % static_cast<unsigned>(span)) - config_.noise;
    if (!touched_ || circuit() != powered) return std::abs(noise) / 2.0 / Adc::kMaxResult;
    Cycles since = std::max(powered_since_, touched_since_);
    // A sample timed before the charge began counts as uncharged. After one time constant a final
    // reading of 500 gives about 316.
    double charged = 1 - std::exp(-static_cast<double>(at > since ? at - since : 0) / kChargeCycles);
    return (charged * (at_edge_low + fraction * (at_edge_high - at_edge_low)) + noise) / Adc::kMaxResult;
}

void TouchPanel::place(int column, int row) {
    column_ = std::clamp(column, 0, kColumns - 1);
    row_ = std::clamp(row, 0, kRows - 1);
}

void TouchPanel::touch(int column, int row) {
    place(column, row);
    // A second touch() without a lift only moves the stylus and keeps the charge.
    if (!touched_) touched_since_ = clock_.now();
    touched_ = true;
    update_press_line();
}

void TouchPanel::move(int column, int row) { place(column, row); }

void TouchPanel::untouch() {
    touched_ = false;
    update_press_line();
}

}  // namespace vboard
