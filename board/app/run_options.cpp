/*
 * Declares --headless and --until, and turns the given duration into the plan's limit before the
 * board is built.
 */
#include "run_options.h"

#include <CLI/CLI.hpp>

#include "../core/elf_image.h"
#include "duration.h"

namespace vboard {

void RunOptions::add_to(CLI::App& app) {
    app.add_flag("--headless", headless_, "run without the window (the default without a display or with --script)");
    until_option_ = app.add_option("--until", until_, "stop after this much virtual time (5s, 250ms, 100us)");
}

void RunOptions::check(RunPlan& plan) {
    plan.until_given = until_option_->count() > 0;
    // Without --until the plan's limit keeps its default of UINT64_MAX.
    if (!plan.until_given) return;
    std::string error;
    auto d = parse_duration(until_, error);
    if (!d) throw UserError("--until: " + error);
    plan.limit = *d;
}

}  // namespace vboard
