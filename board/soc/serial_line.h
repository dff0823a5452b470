// One wire of an asynchronous serial link, and the receiver at its far end.
//
// A transmitter puts characters on the line as frames (a start bit, the data
// bits least significant first, a parity bit, stop bits) at its own bit time;
// between frames the line idles high. The receiver samples the line as a
// UART does, at its own bit time and frame format: it waits for a falling
// edge, takes the middle of the start bit (high again: a false start, it
// waits for the next edge), then the middle of every data bit, the parity bit
// and the first stop bit, which must be high (a framing error otherwise). It
// has the character at the end of that stop bit and looks for the next start
// bit from its middle on. A receiver at another rate or format than the
// transmitter thus assembles what a real one would from the same bits.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "clock.h"

namespace vboard {

enum class Parity : uint8_t { None, Odd, Even, Mark, Space };

struct FrameFormat {
    unsigned data_bits = 8;  // 5..8
    Parity parity = Parity::None;
    unsigned stop_bits = 1;  // 1 or 2

    unsigned bits() const { return 1 + data_bits + (parity != Parity::None) + stop_bits; }
    bool operator==(const FrameFormat&) const = default;
};

// A bit's duration of num / den MCLK cycles: exact for a UART's divisor
// (16 x (UBRDIV + 1) / 1) and for a terminal's rate (64 000 000 / baud).
struct BitTime {
    Cycles num, den;

    // The time `halves` half bits after `start`, rounded down.
    Cycles half_bits(Cycles start, uint64_t halves) const { return start + halves * num / (2 * den); }
    // Where bit `n` of a frame from `start` begins, rounded up, so that the
    // level there is already that bit's.
    Cycles bit_start(Cycles start, uint64_t n) const { return start + (n * num + den - 1) / den; }
    double baud() const { return double(kMclkHz) * den / num; }
};

// A terminal's setting: its rate and frame format, written "115200 8N1".
struct LineSetting {
    unsigned baud = 115200;
    FrameFormat format;

    BitTime bit_time() const { return {kMclkHz, baud}; }
};

std::string format_name(const FrameFormat& f);  // "8N1"
// "RATE,<data bits 5-8><parity N, E or O><stop bits 1 or 2>", for example
// "115200,8N1"; nothing when malformed or out of range (50..4000000 baud).
std::optional<LineSetting> parse_line_setting(const std::string& text);

class SerialLine {
public:
    struct Character {
        uint8_t byte;  // the data bits as sampled
        Cycles at;     // the end of the receiver's stop bit
        bool framing_error, parity_error;
    };

    // Puts a character on the line from `start` (not before the end of the
    // frame before it); gives the time its last stop bit ends.
    Cycles send(Cycles start, uint8_t byte, const FrameFormat& f, BitTime bt);
    // When the line's last frame ends (0 when it never carried one).
    Cycles busy_until() const { return frames_.empty() ? 0 : frames_.back().end; }

    // The next character that the receiver, with its format and bit time,
    // has completed by `now`, or nothing yet.
    std::optional<Character> receive(Cycles now, const FrameFormat& f, BitTime bt);
    // When the receiver would complete the character whose start bit it found
    // next, or nothing while no falling edge lies ahead on the line.
    std::optional<Cycles> next_completion(const FrameFormat& f, BitTime bt) const;

    void clear();
    // The frames still on the line and where the receiver looks, for a
    // snapshot of the UART it belongs to.
    void state(StateArchive& archive);

private:
    struct Frame {
        Cycles start, end;
        BitTime bt;
        uint16_t bits;  // bit 0 the start bit
        unsigned count;
    };
    bool level(Cycles t) const;
    std::optional<Cycles> falling_edge(Cycles from) const;
    void hunt_from(Cycles t);

    std::deque<Frame> frames_;
    Cycles hunt_from_ = 0;  // where the receiver looks for a start bit
};

}  // namespace vboard
