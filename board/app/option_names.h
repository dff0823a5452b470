// The command line's spelling help: the nearest known option to a mistyped
// one, and a bash completion script made from the same list of options.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vboard {

// The first argument that looks like a long option ("--name" or
// "--name=value") and is not one of `known` (each spelt with its dashes).
std::optional<std::string> unknown_option(const std::vector<std::string>& args, const std::vector<std::string>& known);

// The known option nearest to `typed` within two edits (a transposition is
// one), or nothing when none is that near.
std::optional<std::string> nearest_option(const std::string& typed, const std::vector<std::string>& known);

// A bash completion function for `program` that completes these options.
std::string bash_completion(const std::string& program, const std::vector<std::string>& known);

}  // namespace vboard
