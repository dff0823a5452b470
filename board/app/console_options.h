// The console terminal on UART0: --console.
#pragma once

#include <string>

#include "../machine/board.h"
#include "fatal_trap_watch.h"
#include "option_group.h"

namespace vboard {

class ConsoleOptions : public OptionGroup {
public:
    void add_to(CLI::App& app) override;
    void check(RunPlan& plan) override;
    void configure(BoardConfig& config) override;
    // Headless, the console's bytes go to standard output; the window takes
    // them itself.
    void attach(Board& board, RunPlan& plan) override;
    // --console pty: a pseudo-terminal, which the window opens.
    bool pty() const { return text_ == "pty"; }
    const FatalTrapWatch& fatal_trap() const { return fatal_trap_; }

private:
    std::string text_;
    CLI::Option* option_ = nullptr;
    LineSetting setting_ = {};
    FatalTrapWatch fatal_trap_;
};

}  // namespace vboard
