// Traces: one line per event, with the virtual time and the PC of the
// instruction that caused it.
//   io    every register access: block, register name, value, read or write
//   irq   requests, acknowledges (I_ISPC, F_ISPC), entries and returns
//   exc   exception entries, with their LR
//   pins  pin level changes
//   events  each timed event as it fires, by name
// "io:uart0,pwm" narrows the register accesses to those blocks.
#pragma once

#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "board.h"

namespace vboard {

class Trace {
public:
    // `what`: the --trace argument. Throws UserError naming what is wrong.
    Trace(Board& board, const std::string& what, std::FILE* out);
    ~Trace();
    Trace(const Trace&) = delete;
    // Where the lines go from now on.
    void set_output(std::FILE* out) { out_ = out; }
    Trace& operator=(const Trace&) = delete;

private:
    void line(uint32_t pc, const std::string& text);
    void access(const Bus::Access& a);
    bool traced(const Device* d) const;

    Board& board_;
    CpuDebug& cpu_;
    std::FILE* out_;
    bool io_ = false;
    std::set<const Device*> blocks_;    // empty: all
    uint32_t i_ispc_ = 0, f_ispc_ = 0;  // the acknowledges' offsets in the interrupt controller
    bool in_irq_ = false;
    bool irq_ = false;
    bool exc_ = false;
    bool events_ = false;
    std::optional<size_t> bus_observer_, pin_listener_, request_listener_, mode_listener_, exception_listener_;
};

}  // namespace vboard
