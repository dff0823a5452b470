// The firmware image the board boots: IMAGE.
#pragma once

#include <string>

#include "option_group.h"

namespace vboard {

class ImageOption : public OptionGroup {
public:
    void add_to(CLI::App& app) override;
    // Loads the image: the groups after this one see it in memory.
    void attach(Board& board, RunPlan& plan) override;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace vboard
