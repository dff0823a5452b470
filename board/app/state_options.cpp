#include "state_options.h"

#include <CLI/CLI.hpp>

#include "../machine/snapshot_file.h"
#include "outputs.h"

namespace vboard {

void StateOptions::add_to(CLI::App& app) {
    app.add_option("--load-state", load_path,
                   "start from this snapshot of the board (taken with the same image) instead of power-on");
    app.add_option("--save-state", save_path, "write a snapshot of the whole board to this file at the end of the run");
}

void StateOptions::check() const {
    if (!save_path.empty()) check_output_path("--save-state", save_path, true);
}

void StateOptions::load(Board& board) const {
    if (!load_path.empty()) load_snapshot_file(board, load_path);
}

void StateOptions::save(Board& board) const {
    if (!save_path.empty()) save_snapshot_file(board, save_path);
}

}  // namespace vboard
