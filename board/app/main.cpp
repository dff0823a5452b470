// vboard: the virtual board. Boots a firmware image and runs it in the
// desktop window when there is a display, otherwise (or with --headless or a
// script) headless; the console's bytes go to standard output, the board's
// own messages to standard error.
#include <CLI/CLI.hpp>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../machine/board.h"
#include "../devices/eeprom_file.h"
#include "../debug/coverage.h"
#include "../debug/gdb_server.h"
#include "../debug/profile.h"
#include "../debug/trace.h"
#include "../debug/vcd.h"
#include "audio_io.h"
#include "build_info.h"
#include "duration.h"
#include "fatal_trap_watch.h"
#include "option_names.h"
#include "run_summary.h"
#include "outputs.h"
#include "screenshot.h"
#include "script.h"
#include "../window/window_options.h"
#include "soak.h"
#include "state_options.h"
#include "stop_signal.h"

namespace {

constexpr int kExitOk = 0, kExitFailed = 1, kExitError = 2, kExitLost = 3;

// A debugger's kill, thrown from inside the board's run loop so that the run
// ends there and its usual end (files completed, screenshot) still follows.
struct Killed {};
// The same for a stop asked for by a signal.
struct Stopped {
    int signal;
};

int run(int argc, char** argv) {
    CLI::App app{"vboard: the virtual S3C44B0X telephone board"};
    std::string image, script_path, until_text, rtc_text;
    bool headless = false, strict = false, key_bounce = false;
    unsigned cpi = vboard::BoardConfig{}.cycles_per_instruction;
    app.add_option("IMAGE", image, "firmware ELF image to boot")->required();
    app.add_flag("--headless", headless, "run without the window (the default without a display or with --script)");
    app.add_option("--until", until_text, "stop after this much virtual time (5s, 250ms, 100us)");
    app.add_option("--script", script_path, "run the commands of this script file");
    std::string screenshot_path;
    app.add_option("--screenshot", screenshot_path,
                   "write what the panel shows at the end of the run to this PNG file");
    app.add_option("--cpi", cpi, "MCLK cycles per instruction")->check(CLI::Range(1u, 100u));
    bool no_idle_skip = false;
    app.add_flag("--no-idle-skip", no_idle_skip,
                 "execute idle polling loops pass by pass instead of skipping to the next event");
    app.add_flag("--strict", strict, "report firmware accesses that would fail or differ on the real board");
    app.add_option("--rtc", rtc_text,
                   "the RTC's date and time at power-on, \"YYYY-MM-DD HH:MM:SS\" (default 2013-01-01 00:00:00)");
    app.add_flag("--key-bounce", key_bounce,
                 "make the keypad's contacts chatter for a few ms on every press and release");
    std::string audio_out_path, mic_spec;
    std::vector<std::string> clip_specs;
    app.add_option("--audio-out", audio_out_path,
                   "write everything the codec's output produces, silence included, to this WAV file");
    app.add_option("--mic", mic_spec, "feed the codec's input from this sound file, or tone:HZ for a sine");
    app.add_option("--clip", clip_specs,
                   "replace a sound clip, NAME=FILE.wav (key0..key9, keyfn, startup, ring, busy)");
    std::string soak_text;
    CLI::Option* soak_option = app.add_option(
        "--soak", soak_text, "send seeded random input until --until, then print a summary; fails on any fault");
    std::string console_text;
    CLI::Option* console_option = app.add_option(
        "--console", console_text,
        "the console terminal's line setting, RATE,<data bits><parity N/E/O><stop bits> (default 115200,8N1), "
        "or pty: in the window, a pseudo-terminal for a terminal program");
    vboard::window::WindowOptions window_options;
    window_options.add_to(app);
    vboard::StateOptions state_options;
    state_options.add_to(app);
    std::string eeprom_file, eeprom_image;
    CLI::Option* eeprom_option =
        app.add_option("--eeprom", eeprom_file,
                       "keep the EEPROM's 512 bytes in this file (default $XDG_DATA_HOME/vboard/eeprom.bin, "
                       "~/.local/share/vboard/eeprom.bin without XDG_DATA_HOME)");
    CLI::Option* eeprom_image_option = app.add_option("--eeprom-image", eeprom_image,
                                                      "start the EEPROM from a copy of this file, which stays as it is")
                                           ->excludes(eeprom_option);
    bool eeprom_read_only = false;
    app.add_flag("--eeprom-read-only", eeprom_read_only,
                 "read the EEPROM's file (--eeprom or the default) but never write it")
        ->excludes(eeprom_image_option);
    int gdb_port = -1;
    bool gdb_wait = false;
    app.add_option("--gdb", gdb_port, "serve the GDB remote protocol on this port of 127.0.0.1 (0: a free one)")
        ->check(CLI::Range(0, 65535));
    std::string trace_what, trace_path, vcd_path, vcd_signals;
    app.add_option("--trace", trace_what,
                   "trace events, one line each: io[:BLOCK,...], irq, exc, pins, events (comma-separated)");
    app.add_option("--trace-file", trace_path, "write the trace to this file instead of standard error");
    app.add_option("--vcd", vcd_path,
                   "write a value-change dump to this file: by default every port pin, the LEDs, the keypad's rows "
                   "and columns and the IIC bus's SCL and SDA");
    app.add_option("--vcd-signals", vcd_signals,
                   "with --vcd: only these, comma-separated: groups pins, leds, keypad, iic, or signals such as PB9, "
                   "left, row1, column4, scl");
    app.add_flag("--gdb-wait", gdb_wait, "with --gdb: hold the CPU at the reset vector until a debugger lets it go");
    std::string history_every_text = "3s";
    unsigned history_mib = 512;
    app.add_option("--gdb-history-every", history_every_text,
                   "with --gdb: keep a snapshot of the board this often in virtual time while a debugger is "
                   "attached, for reverse execution (default 3s)");
    app.add_option("--gdb-history-memory", history_mib,
                   "with --gdb: the MiB those snapshots may take, the oldest dropped first (default 512)")
        ->check(CLI::Range(1, 1 << 20));
    std::string profile_path, coverage_path;
    app.add_option("--profile", profile_path,
                   "write where the image spent its cycles to this file, and its call stacks to FILE.folded");
    app.add_option("--coverage", coverage_path, "write the image's source lines the run executed as an lcov tracefile");
    bool quiet = false;
    app.add_flag("--quiet", quiet, "headless: no summary line on standard error at the end of the run");
    // Answered during parsing, as --help is, so that they need no IMAGE.
    std::vector<std::string> option_names, shown_names;
    app.add_flag_callback("--bash-completion", [&shown_names] {
           std::fputs(vboard::bash_completion("vboard", shown_names).c_str(), stdout);
           throw CLI::Success();
       })->group("");
    app.add_flag_callback("--help-script", [] {
           std::fputs(vboard::Script::help().c_str(), stdout);
           throw CLI::Success();
       }, "list the script language's commands and exit");
    app.set_version_flag("--version", std::string("vboard ") + vboard::kVersion + " (commit " + vboard::kCommit +
                                          ", Unicorn " + vboard::kUnicornVersion + ")");
    app.footer(
        "The script language (--script) and the window's keys are described in the README and the manual page "
        "(man vboard); vboard --help-script lists the script commands.");
    for (const CLI::Option* o : app.get_options())
        for (const std::string& name : o->get_lnames()) {
            option_names.push_back("--" + name);
            if (!o->get_group().empty()) shown_names.push_back("--" + name);
        }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError& e) {
        if (auto typed = vboard::unknown_option({argv + 1, argv + argc}, option_names)) {
            auto near = vboard::nearest_option(*typed, option_names);
            std::fprintf(stderr, "vboard: unknown option %s%s (see vboard --help)\n", typed->c_str(),
                         near ? ("; did you mean " + *near + "?").c_str() : "");
            return kExitError;
        }
        app.exit(e);
        return kExitError;
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitError;
    }

    bool with_window = !headless && script_path.empty() && !soak_option->count() && vboard::window::display_available();
    // The window takes SIGINT and SIGTERM as its closing, which completes its own files too.
    if (!with_window) vboard::catch_stop_signals();
    window_options.host_microphone = mic_spec.empty();
    window_options.console_pty = console_text == "pty";
    if (std::string why = window_options.check(with_window); !why.empty()) {
        std::fprintf(stderr, "vboard: %s\n", why.c_str());
        return kExitError;
    }

    vboard::Cycles limit = UINT64_MAX;
    bool until_given = app.count("--until") > 0;
    if (until_given) {
        std::string error;
        auto d = vboard::parse_duration(until_text, error);
        if (!d) {
            std::fprintf(stderr, "vboard: --until: %s\n", error.c_str());
            return kExitError;
        }
        limit = *d;
    }
    vboard::CalendarTime rtc_start;
    if (!rtc_text.empty()) {
        auto t = vboard::parse_calendar_time(rtc_text);
        if (!t) {
            std::fprintf(
                stderr,
                "vboard: --rtc: bad date and time '%s' (use \"YYYY-MM-DD HH:MM:SS\", a real date of 2000-2099)\n",
                rtc_text.c_str());
            return kExitError;
        }
        rtc_start = *t;
    }
    vboard::LineSetting console;
    if (console_option->count() && !window_options.console_pty) {
        auto setting = vboard::parse_line_setting(console_text);
        if (!setting) {
            std::fprintf(
                stderr,
                "vboard: --console: bad line setting '%s' (use RATE,<data bits 5-8><parity N, E or O><stop bits "
                "1 or 2>, e.g. 115200,8N1, with RATE from 50 to 4000000)\n",
                console_text.c_str());
            return kExitError;
        }
        console = *setting;
    }
    if (gdb_wait && gdb_port < 0) {
        std::fprintf(stderr, "vboard: --gdb-wait needs --gdb PORT\n");
        return kExitError;
    }
    vboard::gdb::History::Settings history;
    {
        std::string error;
        auto d = vboard::parse_duration(history_every_text, error);
        if (!d || *d == 0) {
            std::fprintf(stderr, "vboard: --gdb-history-every: %s\n", d ? "must be more than 0" : error.c_str());
            return kExitError;
        }
        history.interval = *d;
        history.memory = size_t(history_mib) << 20;
    }
    if (soak_option->count() && (!until_given || !script_path.empty())) {
        std::fprintf(stderr, "vboard: --soak needs --until and no --script\n");
        return kExitError;
    }
    std::optional<uint64_t> soak_seed;
    if (soak_option->count() && !(soak_seed = vboard::parse_seed(soak_text))) {
        std::fprintf(stderr, "vboard: --soak: '%s' is not a seed (a whole number from 0 to %llu)\n", soak_text.c_str(),
                     static_cast<unsigned long long>(UINT64_MAX));
        return kExitError;
    }
    if (!trace_path.empty() && trace_what.empty()) {
        std::fprintf(stderr, "vboard: --trace-file needs --trace WHAT\n");
        return kExitError;
    }
    if (!vcd_signals.empty() && vcd_path.empty()) {
        std::fprintf(stderr, "vboard: --vcd-signals needs --vcd FILE\n");
        return kExitError;
    }
    // An output that cannot be written at the end would waste the whole run.
    try {
        if (app.count("--screenshot")) vboard::check_output_path("--screenshot", screenshot_path, true);
        if (app.count("--audio-out")) vboard::check_output_path("--audio-out", audio_out_path, false);
        if (app.count("--vcd")) vboard::check_output_path("--vcd", vcd_path, false);
        if (app.count("--trace-file")) vboard::check_output_path("--trace-file", trace_path, false);
        if (app.count("--profile")) {
            vboard::check_output_path("--profile", profile_path, false);
            vboard::check_output_path("--profile", profile_path + ".folded", false);
        }
        if (app.count("--coverage")) vboard::check_output_path("--coverage", coverage_path, false);
        state_options.check();
    } catch (const vboard::UserError& e) {
        std::fprintf(stderr, "vboard: %s\n", e.what());
        return kExitError;
    }

    vboard::BoardConfig config{cpi, strict, key_bounce};
    config.idle_skip = !no_idle_skip;
    config.rtc_start = rtc_start;
    config.console = console;
    vboard::EepromStart eeprom;
    try {
        eeprom = vboard::open_eeprom(eeprom_option->count() ? std::optional(eeprom_file) : std::nullopt,
                                     eeprom_image_option->count() ? std::optional(eeprom_image) : std::nullopt,
                                     eeprom_read_only);
        config.eeprom_content = std::move(eeprom.content);
        config.eeprom_file = eeprom.file;
    } catch (const vboard::UserError& e) {
        std::fprintf(stderr, "vboard: %s\n", e.what());
        return kExitError;
    }
    vboard::Board board(config);
    std::optional<vboard::AudioRecorder> audio_out;
    try {
        std::optional<vboard::Script> script;
        if (!script_path.empty()) script = vboard::Script::load(script_path);
        for (const std::string& spec : clip_specs) {
            size_t eq = spec.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == spec.size())
                throw vboard::UserError("--clip: bad clip '" + spec + "' (use NAME=FILE.wav)");
            try {
                board.clips().replace(spec.substr(0, eq), spec.substr(eq + 1));
            } catch (const vboard::UserError& e) {
                throw vboard::UserError("--clip: " + std::string(e.what()));
            }
        }
        if (!mic_spec.empty()) board.codec().set_input(vboard::microphone(mic_spec));

        vboard::FatalTrapWatch fatal_trap;
        board.on_console([&fatal_trap](uint8_t byte) {
            std::fputc(byte, stdout);
            fatal_trap.byte(byte);
        });
        board.load(image);
        state_options.load(board);
        std::unique_ptr<vboard::Trace> trace;
        if (!trace_what.empty()) trace = std::make_unique<vboard::Trace>(board, trace_what, stderr);
        std::unique_ptr<vboard::Profile> profile;
        if (!profile_path.empty()) profile = std::make_unique<vboard::Profile>(board, vboard::DebugInfo::read(image));
        std::unique_ptr<vboard::Coverage> coverage;
        if (!coverage_path.empty())
            coverage = std::make_unique<vboard::Coverage>(board, vboard::DebugInfo::read(image));
        std::unique_ptr<vboard::gdb::Server> gdb;
        if (gdb_port >= 0) {
            // The window serves the debugger between its frames, so that it keeps answering while halted.
            gdb = std::make_unique<vboard::gdb::Server>(board, static_cast<uint16_t>(gdb_port), gdb_wait, !with_window,
                                                       history);
            gdb->target().on_kill([] { throw Killed{}; });
            gdb->target().on_monitor(
                [&board, &limit](const std::string& line) { return vboard::Script::run_line(board, line, limit); },
                vboard::Script::words());
            std::fprintf(stderr, "vboard: gdb: listening on 127.0.0.1:%u\n", gdb->port());
            std::fflush(stderr);
        }

        // Everything is accepted: only now are the outputs opened.
        std::unique_ptr<vboard::Vcd> vcd;
        if (!vcd_path.empty()) vcd = std::make_unique<vboard::Vcd>(board, vcd_path, vcd_signals);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace_file(nullptr, &std::fclose);
        if (!trace_path.empty()) {
            trace_file.reset(std::fopen(trace_path.c_str(), "w"));
            if (!trace_file)
                throw vboard::UserError("--trace-file: cannot write " + trace_path + ": " + std::strerror(errno));
            trace->set_output(trace_file.get());
        }
        if (!audio_out_path.empty()) audio_out.emplace(board.codec(), audio_out_path);
        board.on_between_runs([] {
            if (int signal = vboard::stop_signal()) throw Stopped{signal};
        });

        int status = kExitOk;
        std::string ending = "time reached";
        auto started = std::chrono::steady_clock::now();
        try {
            if (soak_option->count()) {
                vboard::Soak soak(board, *soak_seed);
                soak.run(limit);
                std::fflush(stdout);
                std::fprintf(stderr, "%s\n", soak.report().c_str());
                if (!soak.summary().clean()) status = kExitFailed;
            }
            if (script) {
                switch (script->run(board, limit)) {
                    case vboard::Script::Result::Failed:
                        status = kExitFailed;
                        ending = "expectation failed";
                        break;
                    case vboard::Script::Result::Quit:
                        ending = "script quit";
                        limit = board.now();
                        break;
                    case vboard::Script::Result::TimeUp: limit = board.now(); break;
                    case vboard::Script::Result::Completed:
                        ending = "script done";
                        if (!until_given) limit = board.now();
                        break;
                }
            }
            if (with_window) {
                std::function<bool()> serve_debugger;
                if (gdb)
                    serve_debugger = [&gdb] {
                        gdb->poll(0);
                        return gdb->halted();
                    };
                status = vboard::window::run_window(board, window_options, limit, serve_debugger);
            } else if (status == kExitOk) {
                // Without a script or a time limit the board runs until it is stopped.
                while (board.now() < limit) {
                    board.run_until(std::min(limit, board.now() + vboard::from_ms(20)));
                    std::fflush(stdout);
                }
            }
        } catch (const Killed&) {
            status = kExitOk;
            ending = "killed by the debugger";
        } catch (const Stopped& stop) {
            std::fflush(stdout);
            const char* name = stop.signal == SIGINT ? "SIGINT" : "SIGTERM";
            board.reporter().info(std::string("stopped by ") + name + "; completing the outputs");
            ending = std::string("stopped by ") + name;
            status = 128 + stop.signal;
        }
        board.on_between_runs({});
        std::fflush(stdout);
        // Whatever could not be written is said, and the status says data was lost.
        std::vector<std::string> lost;
        auto finish = [&lost](const std::function<void()>& complete) {
            try {
                complete();
            } catch (const vboard::UserError& e) {
                lost.push_back(e.what());
            }
        };
        if (audio_out) finish([&] { audio_out->close(); });
        board.reporter().flush();
        if (profile) finish([&] { profile->write(profile_path); });
        if (coverage) finish([&] { coverage->write(coverage_path); });
        if (!screenshot_path.empty())
            finish([&] { vboard::save_png(screenshot_path, vboard::panel_picture(board.panel())); });
        if (vcd) finish([&] { vcd->close(); });
        finish([&] { state_options.save(board); });
        // The trace goes before its file does.
        trace.reset();
        if (trace_file) {
            std::string why = vboard::close_output(trace_file.release());
            if (!why.empty()) lost.push_back("--trace-file: " + trace_path + ": could not write all of it: " + why);
        }
        if (unsigned n = board.failed_eeprom_saves())
            lost.push_back(config.eeprom_file + ": " + std::to_string(n) + (n == 1 ? " save" : " saves") +
                           " of the EEPROM failed; the file holds the last one that succeeded");
        for (const std::string& why : lost) std::fprintf(stderr, "vboard: %s\n", why.c_str());
        if (!lost.empty() && status < kExitError) status = kExitLost;
        if (!mic_spec.empty()) {
            const auto& in = board.codec().input_clipping();
            if (in.clipped)
                std::fprintf(stderr,
                             "vboard: --mic %s: %llu of %llu samples (%.2f %%) clipped at the codec's input gain, "
                             "the loudest at %.2f times full scale\n",
                             mic_spec.c_str(), static_cast<unsigned long long>(in.clipped),
                             static_cast<unsigned long long>(in.samples), 100.0 * in.clipped / in.samples,
                             in.peak / 32768.0);
        }
        if (!with_window && !quiet) {
            vboard::RunSummary summary;
            summary.virtual_time = board.now();
            summary.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            summary.ending = fatal_trap.message().empty() ? ending : "fatal trap: " + fatal_trap.message();
            for (const std::string* file :
                 {&screenshot_path, &audio_out_path, &trace_path, &vcd_path, &profile_path, &coverage_path})
                if (!file->empty()) summary.files.push_back(*file);
            std::fprintf(stderr, "%s\n", summary.line().c_str());
        }
        return status;
    } catch (const vboard::UserError& e) {
        std::fflush(stdout);
        board.reporter().flush();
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
