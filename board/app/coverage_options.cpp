#include "coverage_options.h"

#include <CLI/CLI.hpp>

#include "../debug/coverage.h"
#include "outputs.h"

namespace vboard {

CoverageOptions::CoverageOptions(const ImageOption& image) : image_(image) {}
CoverageOptions::~CoverageOptions() = default;

void CoverageOptions::add_to(CLI::App& app) {
    option_ =
        app.add_option("--coverage", path_, "write the image's source lines the run executed as an lcov tracefile");
}

void CoverageOptions::check(RunPlan&) {
    if (option_->count()) check_output_path("--coverage", path_, false);
}

void CoverageOptions::attach(Board& board, RunPlan&) {
    if (!path_.empty()) coverage_ = std::make_unique<Coverage>(board, DebugInfo::read(image_.path()));
}

void CoverageOptions::finish(Board&, std::vector<std::string>& lost) {
    if (coverage_) complete_output(lost, [&] { coverage_->write(path_); });
}

void CoverageOptions::add_files(std::vector<std::string>& files) const {
    if (!path_.empty()) files.push_back(path_);
}

}  // namespace vboard
