// The command line of the desktop window, and the choice between the window
// and a headless run.
#pragma once

#include <functional>
#include <string>

#include "../app/option_group.h"
#include "../core/clock.h"

namespace vboard::window {

struct WindowOptions : OptionGroup {
    int scale = 0;  // 0: 2, or less where the screen is smaller
    std::string record_path, screenshot_path;
    bool console_pty = false;  // --console pty
    // Off when --mic gives the codec its input: the host's microphone then stays closed.
    bool host_microphone = true;

    void add_to(CLI::App& app) override;
    // Throws UserError for an option that needs the window in a run without.
    void check(RunPlan& plan) override;
};

// Whether a desktop is there to open a window on.
bool display_available();

// Runs the board in the window until it is closed or the clock reaches
// `limit`. Returns the exit status; throws UserError for a file that cannot
// be written or read. `debugger`, when given, is called once a frame to serve
// a debugger and tells whether it holds the CPU halted.
int run_window(Board& board, const WindowOptions& options, Cycles limit, std::function<bool()> debugger = {});

}  // namespace vboard::window
