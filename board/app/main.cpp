// vboard: the virtual board. Boots a firmware image and runs it in the
// desktop window when there is a display, otherwise (or with --headless or a
// script) headless; the console's bytes go to standard output, the board's
// own messages to standard error.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../core/board.h"
#include "../devices/eeprom_file.h"
#include "../debug/gdb_server.h"
#include "../debug/trace.h"
#include "../debug/vcd.h"
#include "audio_io.h"
#include "duration.h"
#include "screenshot.h"
#include "script.h"
#include "../window/window_options.h"
#include "soak.h"

namespace {

constexpr int kExitOk = 0, kExitFailed = 1, kExitError = 2;

// A debugger's kill, thrown from inside the board's run loop so that the run
// ends there and its usual end (files completed, screenshot) still follows.
struct Killed {};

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
    std::string eeprom_file, eeprom_image;
    CLI::Option* eeprom_option =
        app.add_option("--eeprom", eeprom_file,
                       "keep the EEPROM's 512 bytes in this file (default $XDG_DATA_HOME/vboard/eeprom.bin, "
                       "~/.local/share/vboard/eeprom.bin without XDG_DATA_HOME)");
    CLI::Option* eeprom_image_option = app.add_option("--eeprom-image", eeprom_image,
                                                      "start the EEPROM from a copy of this file, which stays as it is")
                                           ->excludes(eeprom_option);
    int gdb_port = -1;
    bool gdb_wait = false;
    app.add_option("--gdb", gdb_port, "serve the GDB remote protocol on this port of 127.0.0.1 (0: a free one)")
        ->check(CLI::Range(0, 65535));
    std::string trace_what, trace_path, vcd_path;
    app.add_option("--trace", trace_what,
                   "trace events, one line each: io[:BLOCK,...], irq, exc, pins (comma-separated)");
    app.add_option("--trace-file", trace_path, "write the trace to this file instead of standard error");
    app.add_option("--vcd", vcd_path, "write the pins and bus lines as a value-change dump to this file");
    app.add_flag("--gdb-wait", gdb_wait, "with --gdb: hold the CPU at the reset vector until a debugger lets it go");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitError;
    }

    bool with_window = !headless && script_path.empty() && !soak_option->count() && vboard::window::display_available();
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
    // A picture that cannot be written at the end would waste the whole run.
    if (app.count("--screenshot") && screenshot_path.empty()) {
        std::fprintf(stderr, "vboard: --screenshot: no file name given\n");
        return kExitError;
    }
    if (!screenshot_path.empty()) {
        std::filesystem::path folder = std::filesystem::path(screenshot_path).parent_path();
        if (folder.empty()) folder = ".";
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec) || access(folder.c_str(), W_OK) != 0) {
            std::fprintf(stderr, "vboard: --screenshot: cannot write %s: no writable folder %s\n",
                         screenshot_path.c_str(), folder.c_str());
            return kExitError;
        }
    }

    vboard::BoardConfig config{cpi, strict, key_bounce};
    config.idle_skip = !no_idle_skip;
    config.rtc_start = rtc_start;
    config.console = console;
    try {
        auto eeprom = vboard::open_eeprom(eeprom_option->count() ? std::optional(eeprom_file) : std::nullopt,
                                          eeprom_image_option->count() ? std::optional(eeprom_image) : std::nullopt);
        config.eeprom_content = std::move(eeprom.content);
        config.eeprom_file = std::move(eeprom.file);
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
            board.clips().replace(spec.substr(0, eq), spec.substr(eq + 1));
        }
        if (!mic_spec.empty()) board.codec().set_input(vboard::microphone(mic_spec));
        if (!audio_out_path.empty()) audio_out.emplace(board.codec(), audio_out_path);

        board.on_console([](uint8_t byte) { std::fputc(byte, stdout); });
        board.load(image);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace_file(nullptr, &std::fclose);
        std::unique_ptr<vboard::Trace> trace;
        if (!trace_what.empty()) {
            if (!trace_path.empty()) {
                trace_file.reset(std::fopen(trace_path.c_str(), "w"));
                if (!trace_file)
                    throw vboard::UserError("--trace-file: cannot write " + trace_path + ": " + std::strerror(errno));
            }
            trace = std::make_unique<vboard::Trace>(board, trace_what, trace_file ? trace_file.get() : stderr);
        } else if (!trace_path.empty()) {
            throw vboard::UserError("--trace-file needs --trace WHAT");
        }
        std::unique_ptr<vboard::Vcd> vcd;
        if (!vcd_path.empty()) vcd = std::make_unique<vboard::Vcd>(board, vcd_path);
        std::unique_ptr<vboard::gdb::Server> gdb;
        if (gdb_port >= 0) {
            // The window serves the debugger between its frames, so that it keeps answering while halted.
            gdb = std::make_unique<vboard::gdb::Server>(board, static_cast<uint16_t>(gdb_port), gdb_wait, !with_window);
            gdb->target().on_kill([] { throw Killed{}; });
            std::fprintf(stderr, "vboard: gdb: listening on 127.0.0.1:%u\n", gdb->port());
            std::fflush(stderr);
        }

        int status = kExitOk;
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
                    case vboard::Script::Result::Failed: status = kExitFailed; break;
                    case vboard::Script::Result::Quit:
                    case vboard::Script::Result::TimeUp: limit = board.now(); break;
                    case vboard::Script::Result::Completed:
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
        }
        std::fflush(stdout);
        if (audio_out) audio_out->close();
        board.reporter().flush();
        if (!screenshot_path.empty()) vboard::save_png(screenshot_path, vboard::panel_picture(board.panel()));
        return status;
    } catch (const vboard::UserError& e) {
        std::fflush(stdout);
        board.reporter().flush();
        std::fprintf(stderr, "vboard: %s\n", e.what());
        return kExitError;
    }
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
