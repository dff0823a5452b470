// The command line's help beyond --help: --help-script, --version, the
// completion script (--bash-completion, not shown) and the footer, and the
// nearest option to a mistyped one. Added last, as it lists every option.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "option_group.h"

namespace vboard {

class HelpOptions : public OptionGroup {
public:
    void add_to(CLI::App& app) override;
    // The message for the first unknown long option of `args`, naming the
    // nearest known one; nothing when every long option is known.
    std::optional<std::string> unknown_option_message(const std::vector<std::string>& args) const;

private:
    std::vector<std::string> option_names_, shown_names_;
};

}  // namespace vboard
