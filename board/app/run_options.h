// How long the board runs and whether a window shows it: --headless, --until.
#pragma once

#include <string>

#include "option_group.h"

namespace vboard {

class RunOptions : public OptionGroup {
public:
    void add_to(CLI::App& app) override;
    // Sets the plan's limit from --until.
    void check(RunPlan& plan) override;
    bool headless() const { return headless_; }

private:
    bool headless_ = false;
    CLI::Option* until_option_ = nullptr;
    std::string until_;
};

}  // namespace vboard
