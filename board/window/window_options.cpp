/*
 * Declares the window's command-line options, refuses them in a run without a window, and detects
 * a desktop from the environment.
 */
#include "window_options.h"

#include <CLI/CLI.hpp>

#include <cstdlib>

namespace vboard::window {

void WindowOptions::add_to(CLI::App& app) {
    // The range refuses an explicit 0, so in check() a zero scale can only mean the option was not
    // given.
    app.add_option("--scale", scale, "the window's zoom, a whole number (default 2, less on a small screen)")
        ->check(CLI::Range(1, 16));
    app.add_option("--record", record_path,
                   "write what is done in the window as a script (FILE.vbs) that replays the run headless");
    app.add_option("--window-screenshot", screenshot_path,
                   "write the window's picture to this PNG file when the window closes");
}

void WindowOptions::check(RunPlan& plan) {
    if (plan.with_window) return;
    // The first option given, in this order, is the one named: --record with --window-screenshot
    // reports --record.
    for (auto [given, name] : {std::pair{scale != 0, "--scale"},
                               {!record_path.empty(), "--record"},
                               {console_pty, "--console pty"},
                               {!screenshot_path.empty(), "--window-screenshot"}})
        if (given) throw UserError(std::string(name) + " needs the window (a display, without --headless or --script)");
}

bool display_available() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as absent.
        if (v && *v) return true;
    }
    return false;
}

}  // namespace vboard::window
