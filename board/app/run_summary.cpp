/*
 * Formats the closing line of a run and declares the flag that silences it.
 */
#include "run_summary.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace vboard {

std::string RunSummary::line() const {
    char buf[128];
    double seconds = to_seconds(virtual_time);
    // The speed is virtual over wall time, 10 s in 2 s giving 5.0x, so it is left out when no wall
    // time was measured.
    if (wall_seconds > 0)
        std::snprintf(buf, sizeof buf, "vboard: ran %.3f s of virtual time in %.2f s (%.1fx real time), ", seconds,
                      wall_seconds, seconds / wall_seconds);
    else
        std::snprintf(buf, sizeof buf, "vboard: ran %.3f s of virtual time, ", seconds);
    std::string out = buf + ending;
    for (size_t i = 0; i < files.size(); ++i) out += (i == 0 ? "; wrote " : ", ") + files[i];
    return out;
}

void SummaryOptions::add_to(CLI::App& app) {
    app.add_flag("--quiet", quiet_, "headless: no summary line on standard error at the end of the run");
}

}  // namespace vboard
