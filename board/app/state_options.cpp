/*
 * Starts a run from a board snapshot and saves another at its end. The parser fills in both paths
 * and check turns down bad ones early; attach then loads and finish saves.
 */
#include "state_options.h"

#include <CLI/CLI.hpp>

#include "../machine/snapshot_file.h"
#include "outputs.h"

namespace vboard {

void StateOptions::add_to(CLI::App& app) {
    load_option_ =
        app.add_option("--load-state", load_path_,
                       "start from this snapshot of the board (taken with the same image) instead of power-on");
    save_option_ = app.add_option("--save-state", save_path_,
                                  "write a snapshot of the whole board to this file at the end of the run");
}

void StateOptions::check(RunPlan&) {
    // An empty name still counts as the option being given, so attach would go on to load from it.
    if (load_option_->count() && load_path_.empty()) throw UserError("--load-state: no file name given");
    if (save_option_->count()) check_output_path("--save-state", save_path_, true);
}

void StateOptions::attach(Board& board, RunPlan&) {
    if (load_option_->count()) load_snapshot_file(board, load_path_);
}

void StateOptions::finish(Board& board, std::vector<std::string>& lost) {
    if (!save_path_.empty()) complete_output(lost, [&] { save_snapshot_file(board, save_path_); });
}

void StateOptions::add_files(std::vector<std::string>& files) const {
    // Only the snapshot to be written is listed; the loaded one is an input.
    if (!save_path_.empty()) files.push_back(save_path_);
}

}  // namespace vboard
