// The board's 4-wire resistive touch panel over the LCD, its drive circuit on
// PE4..PE7, the A/D inputs AIN1 (X) and AIN0 (Y) and the press line on PG2.
//
// The drive lines select what the circuit does, by their levels PE4..PE7:
//   1 1 0 1  press detection: PG2 is pulled low while the panel is touched
//   0 1 1 0  X plate powered: AIN1 reads the touch's horizontal position
//   1 0 0 1  Y plate powered: AIN0 reads the vertical one, growing upwards
// With any other levels nothing is powered and PG2 is left to its pull-up;
// an input reads near 0 unless its plate is powered and the panel touched.
//
// Positions are screen pixels: columns 0..319 from the left, rows 0..239
// from the top. The panel's edges lie on the outermost pixels, and the
// readings there are a board setting (about 80..940 of the 10-bit range by
// default), linear in between. Every sample carries a little noise from a
// seeded generator, so the firmware's settling and averaging matter while
// runs stay the same. A powered plate charges through the drive circuit and
// its filter with a time constant of 0.5 ms (model choice), so a reading
// taken right after the drive lines change falls short; a plate without drive
// discharges at once.
//
// Not modelled: the contact resistance and pressure, and two fingers at once.
#pragma once

#include <cstdint>
#include <random>

#include "adc.h"
#include "clock.h"
#include "io_ports.h"

namespace vboard {

struct TouchPanelConfig {
    // Raw readings at the left and right edges (X) and the bottom and top
    // edges (Y).
    double x_left = 80, x_right = 940, y_bottom = 80, y_top = 940;
    // The noise of a sample: uniform within plus or minus this many steps.
    int noise = 3;
    uint32_t seed = 1;
};

class TouchPanel : public Stateful {
public:
    static constexpr int kColumns = 320, kRows = 240;

    TouchPanel(Clock& clock, IoPorts& ports, Adc& adc, const TouchPanelConfig& config = {});
    TouchPanel(const TouchPanel&) = delete;
    TouchPanel& operator=(const TouchPanel&) = delete;

    // Press at a screen pixel, slide while pressed (without a press the
    // stylus only moves), lift. Positions off the screen are held to its edge.
    void touch(int column, int row);
    void move(int column, int row);
    void untouch();
    bool touched() const { return touched_; }
    // The stylus, the circuit's charge and the noise generator; the readings
    // at the edges are the board's setting.
    void state(StateArchive& archive) override;

private:
    enum class Circuit { Off, Detect, MeasureX, MeasureY };
    Circuit circuit() const;
    void drive_changed();
    void update_press_line();
    // A sample of an axis at cycle `at`: the reading at the stylus when
    // touched and powered, as far as the plate has charged; near 0
    // otherwise; with the noise.
    double sample(Cycles at, Circuit powered, double at_edge_low, double at_edge_high, double fraction);
    void place(int column, int row);

    Clock& clock_;
    IoPorts& ports_;
    TouchPanelConfig config_;
    Circuit circuit_ = Circuit::Off;
    Cycles powered_since_ = 0;  // when the drive lines last changed what they do
    Cycles touched_since_ = 0;
    std::minstd_rand noise_;
    bool touched_ = false;
    int column_ = 0, row_ = 0;
};

}  // namespace vboard
