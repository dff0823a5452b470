// How the board itself is built: --cpi, --no-idle-skip, --strict, --rtc,
// --key-bounce.
#pragma once

#include <string>

#include "../machine/board.h"
#include "option_group.h"

namespace vboard {

class BoardOptions : public OptionGroup {
public:
    void add_to(CLI::App& app) override;
    void check(RunPlan& plan) override;
    void configure(BoardConfig& config) override;

private:
    unsigned cpi_ = BoardConfig{}.cycles_per_instruction;
    bool no_idle_skip_ = false, strict_ = false, key_bounce_ = false;
    std::string rtc_text_;
    CalendarTime rtc_start_ = {};
};

}  // namespace vboard
