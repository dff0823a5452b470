/*
 * Checks the --screenshot path before the run and saves the panel's picture there when the run
 * finishes.
 */
#include "screenshot_options.h"

#include <CLI/CLI.hpp>

#include "../machine/board.h"
#include "outputs.h"
#include "screenshot.h"

namespace vboard {

void ScreenshotOptions::add_to(CLI::App& app) {
    option_ =
        app.add_option("--screenshot", path_, "write what the panel shows at the end of the run to this PNG file");
}

void ScreenshotOptions::check(RunPlan&) {
    // The picture replaces the whole file, so anything there that is not a regular file is
    // refused.
    if (option_->count()) check_output_path("--screenshot", path_, true);
}

void ScreenshotOptions::finish(Board& board, std::vector<std::string>& lost) {
    if (!path_.empty()) complete_output(lost, [&] { save_png(path_, panel_picture(board.panel())); });
}

void ScreenshotOptions::add_files(std::vector<std::string>& files) const {
    if (!path_.empty()) files.push_back(path_);
}

}  // namespace vboard
