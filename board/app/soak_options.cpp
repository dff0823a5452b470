/*
 * Drives a soak from the command line. The parser leaves the seed as text, check turns it into the
 * number that run uses, so check has to succeed before run is called.
 */
#include "soak_options.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "soak.h"

namespace vboard {

void SoakOptions::add_to(CLI::App& app) {
    option_ = app.add_option("--soak", seed_text_,
                             "send seeded random input until --until, then print a summary; fails on any fault");
}

bool SoakOptions::given() const { return option_->count() > 0; }

void SoakOptions::check(RunPlan& plan) {
    if (!given()) return;
    if (!plan.until_given || plan.scripted) throw UserError("--soak needs --until and no --script");
    auto seed = parse_seed(seed_text_);
    if (!seed)
        throw UserError("--soak: '" + seed_text_ + "' is not a seed (a whole number from 0 to " +
                        std::to_string(UINT64_MAX) + ")");
    seed_ = *seed;
}

int SoakOptions::run(Board& board, const RunPlan& plan) const {
    Soak soak(board, seed_);
    soak.run(plan.limit);
    // Buffered standard output goes out first, so that the summary on stderr follows it when both
    // reach the same terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", soak.report().c_str());
    return soak.summary().clean() ? 0 : 1;
}

}  // namespace vboard
