// Virtual times as people write them: "5s", "250ms", "100us", "1.5s".
#pragma once

#include <optional>
#include <string>

#include "../core/clock.h"

namespace vboard {
std::optional<Cycles> parse_duration(const std::string& text);
std::optional<uint32_t> parse_number(const std::string& text);  // decimal or 0x hex
}  // namespace vboard
