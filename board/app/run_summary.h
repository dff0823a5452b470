// The line a headless run ends with on standard error: how much virtual time
// it ran, how fast against real time, why it ended and which files it wrote.
#pragma once

#include <string>
#include <vector>

#include "../core/clock.h"

namespace vboard {

struct RunSummary {
    Cycles virtual_time = 0;
    double wall_seconds = 0;
    std::string ending;  // "time reached", "script done", "fatal trap: ..."
    std::vector<std::string> files;

    std::string line() const;
};

}  // namespace vboard
