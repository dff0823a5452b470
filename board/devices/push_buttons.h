// The board's two push buttons: button 1 on PG6, button 2 on PG7. A pressed
// button pulls its pin low; released, the pin floats and its pull-up holds it
// high. With the pins in their EINT6/EINT7 function the port's detection
// latches the button in EXTINTPND and requests the shared EINT4/5/6/7 source.
//
// Not modelled: contact bounce (a press or a release is one clean edge).
#pragma once

#include "io_ports.h"

namespace vboard {

class PushButtons : public Stateful {
public:
    static constexpr int kButtons = 2;

    explicit PushButtons(IoPorts& ports) : ports_(ports) {}

    // `button` is 1 or 2, as printed on the board.
    void press(int button) { set(button, true); }
    void release(int button) { set(button, false); }
    bool pressed(int button) const { return pressed_[button - 1]; }
    static int pin_of(int button) { return 5 + button; }
    // The pins' levels are the port's.
    void state(StateArchive& archive) override {
        archive.section("push buttons");
        archive.io(pressed_);
    }

private:
    void set(int button, bool down) {
        pressed_[button - 1] = down;
        ports_.drive(Port::G, pin_of(button), down ? Drive::Low : Drive::Float);
    }

    IoPorts& ports_;
    bool pressed_[kButtons] = {};
};

}  // namespace vboard
