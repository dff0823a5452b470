#include "console_options.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace vboard {

void ConsoleOptions::add_to(CLI::App& app) {
    option_ = app.add_option(
        "--console", text_,
        "the console terminal's line setting, RATE,<data bits><parity N/E/O><stop bits> (default 115200,8N1), "
        "or pty: in the window, a pseudo-terminal for a terminal program");
}

void ConsoleOptions::check(RunPlan&) {
    if (!option_->count() || pty()) return;
    auto setting = parse_line_setting(text_);
    if (!setting)
        throw UserError("--console: bad line setting '" + text_ +
                        "' (use RATE,<data bits 5-8><parity N, E or O><stop bits 1 or 2>, e.g. 115200,8N1, "
                        "with RATE from 50 to 4000000)");
    setting_ = *setting;
}

void ConsoleOptions::configure(BoardConfig& config) { config.console = setting_; }

void ConsoleOptions::attach(Board& board, RunPlan& plan) {
    bool to_stdout = !plan.with_window;
    board.on_console([this, to_stdout](uint8_t byte) {
        if (to_stdout) std::fputc(byte, stdout);
        fatal_trap_.byte(byte);
    });
}

}  // namespace vboard
