// vboard: the virtual board. Boots a firmware image and runs it headless,
// optionally driven by a script; the console's bytes go to standard output,
// the board's own messages to standard error.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>

#include "../core/board.h"
#include "duration.h"
#include "script.h"

namespace {

constexpr int kExitOk = 0, kExitFailed = 1, kExitError = 2;

int run(int argc, char** argv) {
    CLI::App app{"vboard: the virtual S3C44B0X telephone board"};
    std::string image, script_path, until_text;
    bool headless = false, strict = false;
    unsigned cpi = vboard::BoardConfig{}.cycles_per_instruction;
    app.add_option("IMAGE", image, "firmware ELF image to boot")->required();
    app.add_flag("--headless", headless, "run without a window (the only mode for now)");
    app.add_option("--until", until_text, "stop after this much virtual time (5s, 250ms, 100us)");
    app.add_option("--script", script_path, "run the commands of this script file");
    app.add_option("--cpi", cpi, "MCLK cycles per instruction")->check(CLI::Range(1u, 100u));
    app.add_flag("--strict", strict, "report firmware accesses that would fail or differ on the real board");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitError;
    }

    vboard::Cycles limit = UINT64_MAX;
    if (!until_text.empty()) {
        auto d = vboard::parse_duration(until_text);
        if (!d) {
            std::fprintf(stderr, "vboard: --until: bad time '%s' (use e.g. 5s, 250ms, 100us)\n", until_text.c_str());
            return kExitError;
        }
        limit = *d;
    }

    try {
        std::optional<vboard::Script> script;
        if (!script_path.empty()) script = vboard::Script::load(script_path);

        vboard::Board board({cpi, strict});
        board.on_console([](uint8_t byte) { std::fputc(byte, stdout); });
        board.load(image);

        int status = kExitOk;
        if (script) {
            switch (script->run(board, limit)) {
                case vboard::Script::Result::Failed: status = kExitFailed; break;
                case vboard::Script::Result::Quit:
                case vboard::Script::Result::TimeUp: limit = board.now(); break;
                case vboard::Script::Result::Completed:
                    if (until_text.empty()) limit = board.now();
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
        return status;
    } catch (const vboard::UserError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "vboard: %s\n", e.what());
        return kExitError;
    }
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
