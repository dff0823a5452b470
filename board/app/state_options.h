// Snapshots on the command line: --load-state starts the run from a snapshot
// instead of power-on, --save-state writes one at the end of the run.
#pragma once

#include <string>

#include "option_group.h"

namespace vboard {

class StateOptions : public OptionGroup {
public:
    void add_to(CLI::App& app) override;
    void check(RunPlan& plan) override;
    // After the image has loaded: the snapshot must be of that image.
    void attach(Board& board, RunPlan& plan) override;
    void finish(Board& board, std::vector<std::string>& lost) override;
    void add_files(std::vector<std::string>& files) const override;

private:
    std::string load_path_, save_path_;
    CLI::Option* load_option_ = nullptr;
    CLI::Option* save_option_ = nullptr;
};

}  // namespace vboard
