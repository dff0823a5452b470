// A value-change dump of the lines the board knows, for a waveform viewer:
// every port pin (the L3 lines PA9/PB4/PB5, the LEDs' PB9/PB10, IIC's PF0/PF1
// among them), the LEDs as lit, and the keypad's row lines (address lines
// A1..A4) and column lines (data bits 3..0) as its last read drove them.
// Time stamps are virtual time, in picoseconds (an MCLK cycle is 15625).
// A dump may hold only some of them: groups (pins, leds, keypad, iic) or
// single signals by name (PB9, left, row1, column4, scl).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "board.h"

namespace vboard {

class Vcd {
public:
    // Writes the header and the levels of now, of the signals in the
    // comma-separated `selection` (every signal when it is empty). Throws
    // UserError when the file cannot be written or a name is not a signal's.
    Vcd(Board& board, const std::string& path, const std::string& selection = "");
    ~Vcd();
    Vcd(const Vcd&) = delete;
    // Completes the file; throws UserError naming it when any write to it failed.
    void close();
    Vcd& operator=(const Vcd&) = delete;

private:
    struct Signal {
        std::string id;  // empty for a signal the dump leaves out
        bool value;
    };
    void change(size_t index, bool value);
    size_t pin_index(Port port, int pin) const;

    Board& board_;
    std::string path_;
    std::FILE* out_ = nullptr;
    std::vector<Signal> signals_;
    size_t leds_ = 0, keypad_ = 0, iic_ = 0;  // where the LEDs', the keypad's and the IIC bus's signals start
    Cycles written_ = 0;
    size_t pin_listener_ = 0, bus_observer_ = 0;
};

}  // namespace vboard
