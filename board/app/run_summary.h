// The line a headless run ends with on standard error: how much virtual time
// it ran, how fast against real time, why it ended and which files it wrote.
#pragma once

#include <string>
#include <vector>

#include "../core/clock.h"
#include "option_group.h"

namespace vboard {

struct RunSummary {
    Cycles virtual_time = 0;
    double wall_seconds = 0;
    std::string ending;  // "time reached", "script done", "fatal trap: ..."
    std::vector<std::string> files;

    std::string line() const;
};

// --quiet: a headless run ends without the summary.
class SummaryOptions : public OptionGroup {
public:
    void add_to(CLI::App& app) override;
    bool quiet() const { return quiet_; }

private:
    bool quiet_ = false;
};

}  // namespace vboard
