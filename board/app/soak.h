// A soak: seeded random input to the board for a long stretch of virtual time,
// in bursts at a person's pace and at rates no person reaches, watching what
// the firmware does with it. A test tool: it reads the image's `estado` by
// symbol to tell which states the phone went through, which no model does.
//
// Inputs are kinds in a table (a key, two keys at once, a push button); a new
// input device is one more row. At the end, the summary gives the inputs
// sent, the states seen, the fatal traps ("Fatal error" on the console), the
// board's reports and the bytes of SDRAM changed outside the memory the
// firmware owns (its image, the frame buffer, the recording region and the
// stacks with the ISR slot table).
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../core/board.h"

namespace vboard {

class Soak {
public:
    struct Summary {
        uint64_t inputs = 0;
        std::map<unsigned, uint64_t> states;  // estado's value -> samples that saw it
        uint64_t fatal_traps = 0;
        uint64_t reports = 0;
        uint64_t stray_bytes = 0;  // SDRAM bytes changed outside the firmware's memory
        uint32_t first_stray = 0;
        bool clean() const { return fatal_traps == 0 && reports == 0 && stray_bytes == 0; }
    };

    // The board must have its image loaded; throws UserError when the image
    // has no `estado`.
    Soak(Board& board, uint64_t seed);

    // Drives the board up to `end`, then checks memory.
    void run(Cycles end);
    const Summary& summary() const { return summary_; }
    std::string report() const;

private:
    // One kind of input: how often it is drawn (its weight among all rows)
    // and what sends it, at a person's pace or fast.
    struct Input {
        unsigned weight;
        void (Soak::*send)(bool fast);
    };
    void key(bool fast);
    void chord(bool fast);
    void button(bool fast);
    void touch(bool fast);

    Cycles pause(bool fast);
    void release_later(Cycles after, std::function<void()> what);
    void sample();
    bool owned(uint32_t address) const;

    Board& board_;
    std::mt19937_64 random_;
    uint32_t estado_;
    Summary summary_;
    std::vector<uint8_t> before_;
    std::vector<std::pair<uint32_t, uint32_t>> owned_;  // [first, end) in SDRAM
    std::vector<std::unique_ptr<Event>> pending_;
    static const Input kInputs[];
};

}  // namespace vboard
