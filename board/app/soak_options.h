// A soak instead of a person: --soak SEED.
#pragma once

#include <cstdint>
#include <string>

#include "option_group.h"

namespace vboard {

class SoakOptions : public OptionGroup {
public:
    void add_to(CLI::App& app) override;
    void check(RunPlan& plan) override;
    bool given() const;
    // Soaks the board up to the plan's limit and prints the summary; returns
    // the exit status: 1 when the soak saw a fault.
    int run(Board& board, const RunPlan& plan) const;

private:
    std::string seed_text_;
    uint64_t seed_ = 0;
    CLI::Option* option_ = nullptr;
};

}  // namespace vboard
