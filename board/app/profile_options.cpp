/*
 * Attaches a cycle profiler to the board when --profile names a file, and has it write its results
 * after the run. Without the option path_ stays empty and profile_ null, so the later steps do
 * nothing.
 */
#include "profile_options.h"

#include <CLI/CLI.hpp>

#include "../debug/profile.h"
#include "outputs.h"

namespace vboard {

ProfileOptions::ProfileOptions(const ImageOption& image) : image_(image) {}
ProfileOptions::~ProfileOptions() = default;

void ProfileOptions::add_to(CLI::App& app) {
    option_ = app.add_option("--profile", path_,
                             "write where the image spent its cycles to this file, and its call stacks to FILE.folded");
}

void ProfileOptions::check(RunPlan&) {
    if (!option_->count()) return;
    check_output_path("--profile", path_, false);
    check_output_path("--profile", path_ + ".folded", false);
}

void ProfileOptions::attach(Board& board, RunPlan&) {
    // The image's path is read here because the constructor runs before the command line is
    // parsed.
    if (!path_.empty()) profile_ = std::make_unique<Profile>(board, DebugInfo::read(image_.path()));
}

void ProfileOptions::finish(Board&, std::vector<std::string>& lost) {
    if (profile_) complete_output(lost, [&] { profile_->write(path_); });
}

void ProfileOptions::add_files(std::vector<std::string>& files) const {
    if (!path_.empty()) files.push_back(path_);
}

}  // namespace vboard
