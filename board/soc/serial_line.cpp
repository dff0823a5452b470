/*
 * Turns bytes into timed frames in a queue and samples them back with the receiver's own timing.
 * send appends a frame with absolute start and end times; level and falling_edge read the queue as
 * a waveform, and receive uses both to assemble a character, then moves hunt_from_ on and drops
 * spent frames. next_completion makes the same search without consuming anything, so that a caller
 * knows when to call receive. The scans depend on the frames being in time order without overlap,
 * which send ensures.
 */
#include "serial_line.h"

#include <algorithm>
#include <bit>

namespace vboard {
namespace {

// Indexed by the value of Parity, so the letters must keep the order of that enum.
constexpr char kParityLetter[] = {'N', 'O', 'E', 'M', 'S'};

// The bits that the receiver samples: start, data, parity, the first stop bit.
unsigned sampled_bits(const FrameFormat& f) { return f.data_bits + (f.parity != Parity::None) + 2; }

bool parity_bit(uint8_t data, Parity p) {
    // For data 0x07, with three ones, even parity sends 1 and odd parity sends 0.
    bool odd_ones = std::popcount(data) % 2;
    switch (p) {
        case Parity::Odd: return !odd_ones;
        case Parity::Even: return odd_ones;
        case Parity::Mark: return true;
        case Parity::None:
        case Parity::Space: break;
    }
    return false;
}

}  // namespace

std::string format_name(const FrameFormat& f) {
    return std::to_string(f.data_bits) + kParityLetter[static_cast<int>(f.parity)] + std::to_string(f.stop_bits);
}

std::optional<LineSetting> parse_line_setting(const std::string& text) {
    size_t comma = text.find(',');
    // Up to seven digits are allowed, enough for 4000000 and too few to overflow baud, with
    // exactly three characters after the comma.
    if (comma == std::string::npos || comma == 0 || comma > 7 || text.size() != comma + 4) return std::nullopt;
    unsigned long baud = 0;
    for (size_t i = 0; i < comma; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        baud = baud * 10 + (text[i] - '0');
    }
    char data = text[comma + 1], parity = text[comma + 2], stop = text[comma + 3];
    LineSetting s;
    s.baud = static_cast<unsigned>(baud);
    if (baud < 50 || baud > 4'000'000 || data < '5' || data > '8' || (stop != '1' && stop != '2')) return std::nullopt;
    s.format.data_bits = data - '0';
    s.format.stop_bits = stop - '0';
    switch (parity) {
        case 'N': s.format.parity = Parity::None; break;
        case 'O': s.format.parity = Parity::Odd; break;
        case 'E': s.format.parity = Parity::Even; break;
        default: return std::nullopt;
    }
    return s;
}

Cycles SerialLine::send(Cycles start, uint8_t byte, const FrameFormat& f, BitTime bt) {
    // Bits above the word length are never sent, and the parity must be that of the bits that are.
    uint8_t data = byte & ((1u << f.data_bits) - 1);
    // Start bit 0, data, parity, stop bits 1.
    uint32_t bits = uint32_t(data) << 1;
    // n is the position of the next bit and ends as the frame's length. For 0x41 in 8N1, bits goes
    // from 0x82 to 0x282 and n from 9 to 10.
    unsigned n = 1 + f.data_bits;
    if (f.parity != Parity::None) bits |= uint32_t(parity_bit(data, f.parity)) << n++;
    for (unsigned i = 0; i < f.stop_bits; ++i) bits |= 1u << n++;
    // A frame asked for too early queues behind the one before it.
    start = std::max(start, busy_until());
    Cycles end = bt.bit_start(start, n);
    frames_.push_back({start, end, bt, static_cast<uint16_t>(bits), n});
    return end;
}

void SerialLine::clear() {
    frames_.clear();
    hunt_from_ = 0;
}

void SerialLine::state(StateArchive& archive) {
    size_t n = archive.io_count(frames_.size(), sizeof(Frame::start) + sizeof(Frame::end) + sizeof(BitTime));
    // On loading, n comes from the snapshot, and the frames must exist before their members are
    // read into them.
    frames_.resize(n);
    for (Frame& f : frames_) {
        archive.io(f.start);
        archive.io(f.end);
        archive.io(f.bt.num);
        archive.io(f.bt.den);
        archive.io(f.bits);
        archive.io(f.count);
        // Both are divisors: level divides by num, bit_start by den.
        archive.check(f.bt.num != 0 && f.bt.den != 0, "serial line: a frame without a bit time");
    }
    archive.io(hunt_from_);
}

bool SerialLine::level(Cycles t) const {
    for (const Frame& f : frames_) {
        // The frames are in time order, so t lies in an idle gap before this one, where the line
        // is high.
        if (t < f.start) break;
        if (t < f.end) return (f.bits >> ((t - f.start) * f.bt.den / f.bt.num)) & 1;
    }
    return true;
}

std::optional<Cycles> SerialLine::falling_edge(Cycles from) const {
    for (const Frame& f : frames_) {
        if (f.end <= from) continue;
        // A frame's start bit always follows a high line: idle or a stop bit.
        if (f.start >= from) return f.start;
        // Inside a frame an edge is a 1 followed by a 0. A receiver that starts its search in
        // mid-frame can take such a data edge for a start bit.
        for (unsigned i = 1; i < f.count; ++i) {
            bool falls = ((f.bits >> (i - 1)) & 1) && !((f.bits >> i) & 1);
            if (falls && f.bt.bit_start(f.start, i) >= from) return f.bt.bit_start(f.start, i);
        }
    }
    return std::nullopt;
}

// Gives the time to call receive, not a promise of a character: the start bit may still prove
// false there.
std::optional<Cycles> SerialLine::next_completion(const FrameFormat& f, BitTime bt) const {
    std::optional<Cycles> edge = falling_edge(hunt_from_);
    if (!edge) return std::nullopt;
    return bt.bit_start(*edge, sampled_bits(f));
}

// Frames wholly before the receiver's search are of no more use.
void SerialLine::hunt_from(Cycles t) {
    hunt_from_ = t;
    while (!frames_.empty() && frames_.front().end <= t) frames_.pop_front();
}

std::optional<SerialLine::Character> SerialLine::receive(Cycles now, const FrameFormat& f, BitTime bt) {
    for (;;) {
        std::optional<Cycles> edge = falling_edge(hunt_from_);
        if (!edge) return std::nullopt;
        Cycles done = bt.bit_start(*edge, sampled_bits(f));
        // hunt_from_ stays where it is, so a later call finds the same edge again.
        if (done > now) return std::nullopt;
        // The middle of bit k lies 2k + 1 half bits after the edge: 1 for the start bit, 19 for
        // the stop bit of 8N1.
        auto sample = [&](unsigned bit) { return level(bt.half_bits(*edge, 2 * bit + 1)); };
        if (sample(0)) {
            hunt_from(bt.half_bits(*edge, 1));
            continue;
        }
        uint8_t data = 0;
        for (unsigned i = 0; i < f.data_bits; ++i) data |= uint8_t(sample(1 + i)) << i;
        unsigned stop = 1 + f.data_bits;
        bool parity_error = false;
        // The increment moves stop from the parity bit to the stop bit; without parity it is
        // already there.
        if (f.parity != Parity::None) parity_error = sample(stop++) != parity_bit(data, f.parity);
        bool framing_error = !sample(stop);
        // Searching from the middle of the stop bit, not its end, still catches the next start bit
        // of a transmitter that runs slightly fast.
        hunt_from(bt.half_bits(*edge, 2 * stop + 1));
        return Character{data, done, framing_error, parity_error};
    }
}

}  // namespace vboard
