// vboard: the virtual board. Boots a firmware image and runs it headless,
// optionally driven by a script; the console's bytes go to standard output,
// the board's own messages to standard error.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "../core/board.h"
#include "duration.h"
#include "screenshot.h"
#include "script.h"
#include "soak.h"

namespace {

constexpr int kExitOk = 0, kExitFailed = 1, kExitError = 2;

int run(int argc, char** argv) {
    CLI::App app{"vboard: the virtual S3C44B0X telephone board"};
    std::string image, script_path, until_text, rtc_text;
    bool headless = false, strict = false, key_bounce = false;
    unsigned cpi = vboard::BoardConfig{}.cycles_per_instruction;
    app.add_option("IMAGE", image, "firmware ELF image to boot")->required();
    app.add_flag("--headless", headless, "run without a window (the only mode for now)");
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
    uint64_t soak_seed = 0;
    CLI::Option* soak_option = app.add_option(
        "--soak", soak_seed, "send seeded random input until --until, then print a summary; fails on any fault");
    std::string console_text;
    CLI::Option* console_option = app.add_option(
        "--console", console_text,
        "the console terminal's line setting, RATE,<data bits><parity N/E/O><stop bits> (default 115200,8N1)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitError;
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
    if (console_option->count()) {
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
    if (soak_option->count() && (!until_given || !script_path.empty())) {
        std::fprintf(stderr, "vboard: --soak needs --until and no --script\n");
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
    vboard::Board board(config);
    try {
        std::optional<vboard::Script> script;
        if (!script_path.empty()) script = vboard::Script::load(script_path);

        board.on_console([](uint8_t byte) { std::fputc(byte, stdout); });
        board.load(image);

        int status = kExitOk;
        if (soak_option->count()) {
            vboard::Soak soak(board, soak_seed);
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
        if (status == kExitOk) {
            // Without a script or a time limit the board runs until it is stopped.
            while (board.now() < limit) {
                board.run_until(std::min(limit, board.now() + vboard::from_ms(20)));
                std::fflush(stdout);
            }
        }
        std::fflush(stdout);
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
