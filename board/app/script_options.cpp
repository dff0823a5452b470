/*
 * Ties the --script option to a run: attach loads the script, and run dereferences it unchecked,
 * so run needs attach to have been called with given() true.
 */
#include "script_options.h"

#include <CLI/CLI.hpp>

namespace vboard {

void ScriptOptions::add_to(CLI::App& app) { app.add_option("--script", path_, "run the commands of this script file"); }

void ScriptOptions::attach(Board&, RunPlan&) {
    if (given()) script_ = Script::load(path_);
}

ScriptOptions::Ending ScriptOptions::run(Board& board, RunPlan& plan) const {
    switch (script_->run(board, plan.limit)) {
        case Script::Result::Failed: return {1, "expectation failed"};
        // Quit moves the limit to the present even when --until was given, unlike a script that
        // completes.
        case Script::Result::Quit: plan.limit = board.now(); return {0, "script quit"};
        case Script::Result::TimeUp: plan.limit = board.now(); return {0, nullptr};
        case Script::Result::Completed:
            if (!plan.until_given) plan.limit = board.now();
            return {0, "script done"};
    }
    return {0, nullptr};
}

}  // namespace vboard
