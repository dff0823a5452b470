/*
 * Takes the required IMAGE argument and, when the groups attach, loads that file into the board.
 */
#include "image_option.h"

#include <CLI/CLI.hpp>

#include "../machine/board.h"

namespace vboard {

void ImageOption::add_to(CLI::App& app) { app.add_option("IMAGE", path_, "firmware ELF image to boot")->required(); }

void ImageOption::attach(Board& board, RunPlan&) { board.load(path_); }

}  // namespace vboard
