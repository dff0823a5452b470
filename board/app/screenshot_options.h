// The panel's picture at the end of the run: --screenshot.
#pragma once

#include <string>

#include "option_group.h"

namespace vboard {

class ScreenshotOptions : public OptionGroup {
public:
    void add_to(CLI::App& app) override;
    void check(RunPlan& plan) override;
    void finish(Board& board, std::vector<std::string>& lost) override;
    void add_files(std::vector<std::string>& files) const override;

private:
    std::string path_;
    CLI::Option* option_ = nullptr;
};

}  // namespace vboard
