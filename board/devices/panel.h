// The board's 320x240 monochrome STN panel with 16 grey levels, on the LCD
// controller's lines PD0..PD7 (VD0..VD3, VCLK, VLINE, VM, VFRAME).
//
// It shows the frame that the controller drives: grey level 0 is the panel's
// light background, 15 full dark, 1..14 linear greys between them (on the
// glass they are the controller's frame-rate dithering). A frame of another
// size fills the panel from its top left corner and the rest stays
// background; that, and port D pins outside their LCD function while the
// controller drives video (the panel then gets no signal and stays blank),
// are reported once per change.
//
// Not modelled: contrast, the response time of the liquid crystal, the
// flicker of dithered greys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io_ports.h"
#include "lcd_controller.h"

namespace vboard {

class Panel : public Stateful {
public:
    static constexpr unsigned kWidth = 320, kHeight = 240;

    Panel(Reporter& reporter, LcdController& lcdc, const IoPorts& ports)
        : reporter_(reporter), lcdc_(lcdc), ports_(ports) {}

    // What the panel shows now: kWidth x kHeight grey levels 0..15, row by
    // row from the top left.
    std::vector<uint8_t> levels();
    // What it has reported about its signal; the picture itself is the
    // controller's and memory's.
    void state(StateArchive& archive) override;

    // The brightness of a grey level on an 8-bit scale: 255 for the
    // background, 0 for full dark.
    static constexpr uint8_t luminance(uint8_t level) { return static_cast<uint8_t>(255 - 17 * level); }

private:
    void report_change(std::string& last, const std::string& now);

    Reporter& reporter_;
    LcdController& lcdc_;
    const IoPorts& ports_;
    std::string last_wiring_, last_size_;
};

}  // namespace vboard
