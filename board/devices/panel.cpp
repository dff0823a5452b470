/*
 * Turns the frame the controller scans out into a picture of fixed size and reports signal faults
 * on the way. levels() checks the port D pins first and the frame size second, passing each
 * verdict to report_change(), whose remembered strings keep repeated calls from repeating a
 * message.
 */
#include "panel.h"

#include <algorithm>

namespace vboard {

void Panel::state(StateArchive& archive) {
    archive.section("panel");
    archive.io(last_wiring_);
    archive.io(last_size_);
}

// An empty text only clears the memory, so a fault that goes and comes back is reported again.
void Panel::report_change(std::string& last, const std::string& now) {
    if (now != last && !now.empty()) reporter_.guest_error("panel: " + now);
    last = now;
}

std::vector<uint8_t> Panel::levels() {
    std::vector<uint8_t> shown(size_t(kWidth) * kHeight, 0);
    LcdController::Frame frame = lcdc_.scan_out();

    // Without video from the controller the pins do not matter yet.
    std::string wiring;
    for (int pin = 0; pin < 8 && wiring.empty() && !frame.empty(); ++pin)
        if (ports_.function(Port::D, pin) != IoPorts::Function::Alt1)
            wiring = "PD" + std::to_string(pin) + " is not in its LCD function: the panel gets no signal";
    report_change(last_wiring_, wiring);
    if (frame.empty() || !wiring.empty()) return shown;

    report_change(last_size_, frame.width == kWidth && frame.height == kHeight
                                  ? ""
                                  : "the controller drives " + std::to_string(frame.width) + "x" +
                                        std::to_string(frame.height) + " pixels onto the 320x240 panel");
    // A 640x200 frame gives w = 320 and h = 200: its right half is cut and rows 200..239 stay 0.
    unsigned w = std::min(frame.width, kWidth), h = std::min(frame.height, kHeight);
    for (unsigned y = 0; y < h; ++y)
        std::copy_n(frame.levels.begin() + size_t(y) * frame.width, w, shown.begin() + size_t(y) * kWidth);
    return shown;
}

}  // namespace vboard
