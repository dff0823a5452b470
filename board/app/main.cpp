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

int run(int argc, char** argv) {
    // Before the groups, which hold what they attached to it: it outlives them.
    std::optional<vboard::Board> board;

    vboard::RunOptions run_options;
    vboard::ScriptOptions script;
    vboard::ScreenshotOptions screenshot;
    vboard::BoardOptions board_options;
    vboard::AudioOptions audio;
    vboard::SoakOptions soak;
    vboard::ConsoleOptions console;
    vboard::ImageOption image;
    vboard::window::WindowOptions window;
    vboard::EepromOptions eeprom;
    vboard::GdbOptions gdb;
    vboard::TraceOptions trace;
    vboard::VcdOptions vcd;
    vboard::ProfileOptions profile(image);
    vboard::CoverageOptions coverage(image);
    vboard::SummaryOptions summary_options;
    vboard::HelpOptions help;
    // In the order of --help and of each step: the image loads before the
    // debugging tools attach.
    vboard::OptionGroup* const groups[] = {&run_options, &script, &screenshot, &board_options, &audio, &soak,
                                           &console, &image, &window, &eeprom, &gdb, &trace, &vcd, &profile,
                                           &coverage, &summary_options, &help};

    CLI::App app{"vboard: the virtual S3C44B0X telephone board"};
    for (vboard::OptionGroup* g : groups) g->add_to(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError& e) {
        if (auto message = help.unknown_option_message({argv + 1, argv + argc})) {
            std::fprintf(stderr, "vboard: %s\n", message->c_str());
            return kExitError;
        }
        app.exit(e);
        return kExitError;
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitError;
    }

    vboard::RunPlan plan;
    plan.scripted = script.given();
    plan.with_window = !run_options.headless() && !plan.scripted && !soak.given() && vboard::window::display_available();
    // The window takes SIGINT and SIGTERM as its closing, which completes its own files too.
    if (!plan.with_window) vboard::catch_stop_signals();
    window.host_microphone = !audio.microphone_given();
    window.console_pty = console.pty();
    vboard::BoardConfig config;
    try {
        for (vboard::OptionGroup* g : groups) g->check(plan);
        for (vboard::OptionGroup* g : groups) g->configure(config);
    } catch (const vboard::UserError& e) {
        std::fprintf(stderr, "vboard: %s\n", e.what());
        return kExitError;
    }

    board.emplace(config);
    try {
        for (vboard::OptionGroup* g : groups) g->attach(*board, plan);
        for (vboard::OptionGroup* g : groups) g->open(*board);
        board->on_between_runs([] {
            if (int signal = vboard::stop_signal()) throw Stopped{signal};
        });

        int status = kExitOk;
        std::string ending = "time reached";
        auto started = std::chrono::steady_clock::now();
        try {
            if (soak.given()) status = soak.run(*board, plan);
            if (plan.scripted) {
                auto end = script.run(*board, plan);
                status = end.status;
                if (end.how) ending = end.how;
            }
            if (plan.with_window) {
                status = vboard::window::run_window(*board, window, plan.limit, gdb.serve_between_frames());
            } else if (status == kExitOk) {
                // Without a script or a time limit the board runs until it is stopped.
                while (board->now() < plan.limit) {
                    board->run_until(std::min(plan.limit, board->now() + vboard::from_ms(20)));
                    std::fflush(stdout);
                }
            }
        } catch (const vboard::KilledByDebugger&) {
            status = kExitOk;
            ending = "killed by the debugger";
        } catch (const Stopped& stop) {
            std::fflush(stdout);
            const char* name = stop.signal == SIGINT ? "SIGINT" : "SIGTERM";
            board->reporter().info(std::string("stopped by ") + name + "; completing the outputs");
            ending = std::string("stopped by ") + name;
            status = 128 + stop.signal;
        }
        board->on_between_runs({});
        std::fflush(stdout);
        board->reporter().flush();
        // Whatever could not be written is said, and the status says data was lost.
        std::vector<std::string> lost;
        for (vboard::OptionGroup* g : groups) g->finish(*board, lost);
        for (const std::string& why : lost) std::fprintf(stderr, "vboard: %s\n", why.c_str());
        if (!lost.empty() && status < kExitError) status = kExitLost;
        if (!plan.with_window && !summary_options.quiet()) {
            vboard::RunSummary summary;
            summary.virtual_time = board->now();
            summary.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const std::string& trap = console.fatal_trap().message();
            summary.ending = trap.empty() ? ending : "fatal trap: " + trap;
            for (vboard::OptionGroup* g : groups) g->add_files(summary.files);
            std::fprintf(stderr, "%s\n", summary.line().c_str());
        }
        return status;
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
