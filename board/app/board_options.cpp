#include "board_options.h"

#include <CLI/CLI.hpp>

namespace vboard {

void BoardOptions::add_to(CLI::App& app) {
    app.add_option("--cpi", cpi_, "MCLK cycles per instruction")->check(CLI::Range(1u, 100u));
    app.add_flag("--no-idle-skip", no_idle_skip_,
                 "execute idle polling loops pass by pass instead of skipping to the next event");
    app.add_flag("--strict", strict_, "report firmware accesses that would fail or differ on the real board");
    app.add_option("--rtc", rtc_text_,
                   "the RTC's date and time at power-on, \"YYYY-MM-DD HH:MM:SS\" (default 2013-01-01 00:00:00)");
    app.add_flag("--key-bounce", key_bounce_,
                 "make the keypad's contacts chatter for a few ms on every press and release");
}

void BoardOptions::check(RunPlan&) {
    if (rtc_text_.empty()) return;
    auto t = parse_calendar_time(rtc_text_);
    if (!t)
        throw UserError("--rtc: bad date and time '" + rtc_text_ +
                        "' (use \"YYYY-MM-DD HH:MM:SS\", a real date of 2000-2099)");
    rtc_start_ = *t;
}

void BoardOptions::configure(BoardConfig& config) {
    config.cycles_per_instruction = cpi_;
    config.strict = strict_;
    config.key_bounce = key_bounce_;
    config.rtc_start = rtc_start_;
    config.idle_skip = !no_idle_skip_;
}

}  // namespace vboard
