// Virtual times as people write them: "5s", "250ms", "100us", "1.5s".
#pragma once

#include <optional>
#include <string>

#include "../core/clock.h"

namespace vboard {

// The longest time a run, or a script's commands together, may take: beyond
// any real use, and far enough from the end of the 64-bit cycle count that no
// deadline computed from it wraps.
constexpr Cycles kMaxDurationSeconds = 1'000'000'000;
constexpr Cycles kMaxDuration = kMaxDurationSeconds * kMclkHz;

// Nothing when `text` is not a time or is longer than kMaxDuration; `error`
// then says which.
std::optional<Cycles> parse_duration(const std::string& text, std::string& error);
std::optional<uint32_t> parse_number(const std::string& text);  // decimal or 0x hex

}  // namespace vboard
