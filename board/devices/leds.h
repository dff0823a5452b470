// The board's two LEDs on PB9 (left) and PB10 (right), each lit while its pin
// is an output driven low.
#pragma once

#include "io_ports.h"

namespace vboard {

class Leds {
public:
    enum class Which { Left, Right };
    explicit Leds(const IoPorts& ports) : ports_(ports) {}

    bool lit(Which led) const {
        int pin = led == Which::Left ? 9 : 10;
        return ports_.function(Port::B, pin) == IoPorts::Function::Output && !ports_.level(Port::B, pin);
    }

private:
    const IoPorts& ports_;
};

}  // namespace vboard
