#include "help_options.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "build_info.h"
#include "option_names.h"
#include "script.h"

namespace vboard {

void HelpOptions::add_to(CLI::App& app) {
    // Answered during parsing, as --help is, so that they need no IMAGE.
    app.add_flag_callback("--bash-completion",
                          [this] {
                              std::fputs(bash_completion("vboard", shown_names_).c_str(), stdout);
                              throw CLI::Success();
                          })
        ->group("");
    app.add_flag_callback(
        "--help-script",
        [] {
            std::fputs(Script::help().c_str(), stdout);
            throw CLI::Success();
        },
        "list the script language's commands and exit");
    app.set_version_flag(
        "--version", std::string("vboard ") + kVersion + " (commit " + kCommit + ", Unicorn " + kUnicornVersion + ")");
    app.footer(
        "The script language (--script) and the window's keys are described in the README and the manual page "
        "(man vboard); vboard --help-script lists the script commands.");
    for (const CLI::Option* o : app.get_options())
        for (const std::string& name : o->get_lnames()) {
            option_names_.push_back("--" + name);
            if (!o->get_group().empty()) shown_names_.push_back("--" + name);
        }
}

std::optional<std::string> HelpOptions::unknown_option_message(const std::vector<std::string>& args) const {
    auto typed = unknown_option(args, option_names_);
    if (!typed) return std::nullopt;
    auto near = nearest_option(*typed, option_names_);
    return "unknown option " + *typed + (near ? "; did you mean " + *near + "?" : "") + " (see vboard --help)";
}

}  // namespace vboard
