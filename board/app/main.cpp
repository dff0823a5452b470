// vboard: the virtual board. Boots a firmware image and runs it in the
// desktop window when there is a display, otherwise (or with --headless or a
// script) headless; the console's bytes go to standard output, the board's
// own messages to standard error.
//
// Each feature owns its options (see option_group.h); this file lists the
// features and runs the steps of a run over them.
#include <CLI/CLI.hpp>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../machine/board.h"
#include "../window/window_options.h"
#include "audio_options.h"
#include "board_options.h"
#include "console_options.h"
#include "coverage_options.h"
#include "eeprom_options.h"
#include "gdb_options.h"
#include "help_options.h"
#include "image_option.h"
#include "profile_options.h"
#include "run_options.h"
#include "run_summary.h"
#include "screenshot_options.h"
#include "script_options.h"
#include "soak_options.h"
#include "state_options.h"
#include "stop_signal.h"
#include "trace_options.h"
#include "vcd_options.h"

namespace {

constexpr int kExitOk = 0, kExitError = 2, kExitLost = 3;

// A stop asked for by a signal, thrown from inside the board's run loop so
// that the run ends there and its usual end (files completed) still follows.
struct Stopped {
    int signal;
};

// Every feature's options, in the order of --help and of each step: the
// image loads before the debugging tools attach.
struct Features {
    vboard::RunOptions run;
    vboard::ScriptOptions script;
    vboard::ScreenshotOptions screenshot;
    vboard::BoardOptions board;
    vboard::AudioOptions audio;
    vboard::SoakOptions soak;
    vboard::ConsoleOptions console;
    vboard::ImageOption image;
    vboard::window::WindowOptions window;
    vboard::StateOptions state;
    vboard::EepromOptions eeprom;
    vboard::GdbOptions gdb;
    vboard::TraceOptions trace;
    vboard::VcdOptions vcd;
    vboard::ProfileOptions profile{image};
    vboard::CoverageOptions coverage{image};
    vboard::SummaryOptions summary;
    vboard::HelpOptions help;
    // Each step runs over these in turn.
    std::vector<vboard::OptionGroup*> groups() {
        return {&run,    &script, &screenshot, &board,   &audio,    &soak,    &console, &image, &window,
                &state,  &eeprom, &gdb,        &trace,   &vcd,      &profile, &coverage, &summary, &help};
    }
};

// Parses the command line: nothing when the run goes on, else the exit
// status (help shown, or a mistake).
std::optional<int> parse(CLI::App& app, const Features& f, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError& e) {
        if (auto message = f.help.unknown_option_message({argv + 1, argv + argc})) {
            std::fprintf(stderr, "vboard: %s\n", message->c_str());
            return kExitError;
        }
        app.exit(e);
        return kExitError;
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitError;
    }
    return std::nullopt;
}

struct Ending {
    int status = kExitOk;
    std::string how = "time reached";
};

// Runs the board to the plan's limit: a soak, a script, the window or plainly.
Ending drive(vboard::Board& board, Features& f, vboard::RunPlan& plan) {
    Ending end;
    try {
        if (f.soak.given()) end.status = f.soak.run(board, plan);
        if (plan.scripted) {
            auto script_end = f.script.run(board, plan);
            end.status = script_end.status;
            if (script_end.how) end.how = script_end.how;
        }
        if (plan.with_window) {
            end.status = vboard::window::run_window(board, f.window, plan.limit, f.gdb.serve_between_frames());
        } else if (end.status == kExitOk) {
            // Without a script or a time limit the board runs until it is stopped.
            while (board.now() < plan.limit) {
                board.run_until(std::min(plan.limit, board.now() + vboard::from_ms(20)));
                std::fflush(stdout);
            }
        }
    } catch (const vboard::KilledByDebugger&) {
        end = {kExitOk, "killed by the debugger"};
    } catch (const Stopped& stop) {
        std::fflush(stdout);
        std::string how = std::string("stopped by ") + (stop.signal == SIGINT ? "SIGINT" : "SIGTERM");
        board.reporter().info(how + "; completing the outputs");
        end = {128 + stop.signal, how};
    }
    return end;
}

// Completes every output and, headless, prints the summary line; returns the
// exit status, which says when data was lost.
int complete(vboard::Board& board, Features& f, const vboard::RunPlan& plan, const Ending& end, double wall_seconds) {
    std::fflush(stdout);
    board.reporter().flush();
    std::vector<std::string> lost;
    for (vboard::OptionGroup* g : f.groups()) g->finish(board, lost);
    for (const std::string& why : lost) std::fprintf(stderr, "vboard: %s\n", why.c_str());
    int status = !lost.empty() && end.status < kExitError ? kExitLost : end.status;
    if (!plan.with_window && !f.summary.quiet()) {
        vboard::RunSummary summary;
        summary.virtual_time = board.now();
        summary.wall_seconds = wall_seconds;
        const std::string& trap = f.console.fatal_trap().message();
        summary.ending = trap.empty() ? end.how : "fatal trap: " + trap;
        for (vboard::OptionGroup* g : f.groups()) g->add_files(summary.files);
        std::fprintf(stderr, "%s\n", summary.line().c_str());
    }
    return status;
}

int run(int argc, char** argv) {
    // Before the features, which hold what they attached to it: it outlives them.
    std::optional<vboard::Board> board;
    Features f;
    CLI::App app{"vboard: the virtual S3C44B0X telephone board"};
    for (vboard::OptionGroup* g : f.groups()) g->add_to(app);
    if (auto status = parse(app, f, argc, argv)) return *status;

    vboard::RunPlan plan;
    plan.scripted = f.script.given();
    plan.soaked = f.soak.given();
    plan.with_window = !f.run.headless() && !plan.scripted && !plan.soaked && vboard::window::display_available();
    // The window takes SIGINT and SIGTERM as its closing, which completes its own files too.
    if (!plan.with_window) vboard::catch_stop_signals();
    f.window.host_microphone = !f.audio.microphone_given();
    f.window.console_pty = f.console.pty();
    vboard::BoardConfig config;
    try {
        for (vboard::OptionGroup* g : f.groups()) g->check(plan);
        for (vboard::OptionGroup* g : f.groups()) g->configure(config);
    } catch (const vboard::UserError& e) {
        std::fprintf(stderr, "vboard: %s\n", e.what());
        return kExitError;
    }

    board.emplace(config);
    try {
        for (vboard::OptionGroup* g : f.groups()) g->attach(*board, plan);
        for (vboard::OptionGroup* g : f.groups()) g->open(*board);
        board->on_between_runs([] {
            if (int signal = vboard::stop_signal()) throw Stopped{signal};
        });
        auto started = std::chrono::steady_clock::now();
        Ending end = drive(*board, f, plan);
        board->on_between_runs({});
        return complete(*board, f, plan, end,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    } catch (const vboard::UserError& e) {
        std::fflush(stdout);
        board->reporter().flush();
        std::fprintf(stderr, "vboard: %s\n", e.what());
        return kExitError;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit fails the write that reaches it, which is reported,
    // instead of killing the board in the middle of a save.
    signal(SIGXFSZ, SIG_IGN);
    return run(argc, argv);
}
