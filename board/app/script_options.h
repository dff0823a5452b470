// A script that drives the run: --script.
#pragma once

#include <optional>
#include <string>

#include "option_group.h"
#include "script.h"

namespace vboard {

class ScriptOptions : public OptionGroup {
public:
    void add_to(CLI::App& app) override;
    void attach(Board& board, RunPlan& plan) override;
    bool given() const { return !path_.empty(); }

    struct Ending {
        int status;       // 0 or 1: an expectation failed
        const char* how;  // for the run's summary; null when the time ran out
    };
    // Runs the script to its end or the plan's limit; the run then ends
    // where the script did, unless --until asks for more of it.
    Ending run(Board& board, RunPlan& plan) const;

private:
    std::string path_;
    std::optional<Script> script_;
};

}  // namespace vboard
