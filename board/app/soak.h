// A soak: seeded random input to the board for a long stretch of virtual time,
// in bursts at a person's pace and at rates no person reaches, watching what
// the firmware does with it. A test tool: it follows the phone's states by the
// image's symbols, which no model does.
//
// Inputs are kinds in a table (a key, two keys at once, a push button, a
// touch); a new input device is one more row. The state the phone is in is
// the step its main loop runs: each step is known by a function the loop
// calls for it only (the state byte would not do, as the handlers overwrite
// it while a step runs). A phone that stays in one state for minutes is
// reset, or now and then power-cycled, as a person would. At the end, the
// summary gives the inputs sent, those rescues, the fatal traps ("Fatal
// error" on the console), the board's reports, the bytes of SDRAM changed
// outside the memory the firmware owns (its image, the frame buffer, the
// recording region and the stacks with the ISR slot table), and per hour of
// virtual time the visits of each state.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../machine/board.h"

namespace vboard {

// A seed as written on the command line: decimal digits only, within 64 bits.
std::optional<uint64_t> parse_seed(const std::string& text);

class Soak {
public:
    // The state while the phone starts up, before its loop's first step.
    static constexpr unsigned kNoState = ~0u;

    struct Summary {
        uint64_t inputs = 0;
        uint64_t resets = 0, power_cycles = 0;
        std::map<unsigned, uint64_t> rescued_from;  // state (or kNoState) -> rescues out of it
        // One entry per hour of virtual time from the start: state -> visits
        // begun in that hour.
        std::vector<std::map<unsigned, uint64_t>> visits;
        Cycles length = 0;  // of the soak, in virtual time
        uint64_t fatal_traps = 0;
        uint64_t reports = 0;
        uint64_t stray_bytes = 0;  // SDRAM bytes changed outside the firmware's memory
        uint32_t first_stray = 0;
        bool clean() const { return fatal_traps == 0 && reports == 0 && stray_bytes == 0; }
    };

    static constexpr Cycles kHour = 3600 * from_ms(1000);
    // How long the phone may stay in one state before it is rescued: a
    // person's patience. Random touches for the calibration's corners often
    // put paint mode's exit field on a small patch of the panel away from
    // where it is drawn.
    static constexpr Cycles kStuck = 120 * from_ms(1000);

    // The board must have its image loaded; throws UserError when the image
    // lacks a symbol the soak follows the phone by.
    Soak(Board& board, uint64_t seed, Cycles stuck = kStuck);
    ~Soak();
    Soak(const Soak&) = delete;
    Soak& operator=(const Soak&) = delete;

    // Drives the board up to `end`, then checks memory.
    void run(Cycles end);
    const Summary& summary() const { return summary_; }
    // The state the phone is in now, as the soak follows it.
    unsigned state() const { return state_; }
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
    // The loop has called a step's function: `state` from now on.
    void entered(unsigned state);
    void rescue();
    void check_memory();
    bool owned(uint32_t address) const;

    Board& board_;
    CpuDebug& cpu_;
    std::mt19937_64 random_;
    uint32_t loop_begin_ = 0, loop_end_ = 0;  // main's code
    Cycles stuck_;
    unsigned state_ = kNoState;
    Cycles start_ = 0, since_ = 0;  // the soak's start; when the state began
    Summary summary_;
    std::vector<uint8_t> before_;
    std::vector<std::pair<uint32_t, uint32_t>> owned_;  // [first, end) in SDRAM
    std::vector<std::unique_ptr<Event>> pending_;
    static const Input kInputs[];
};

}  // namespace vboard
