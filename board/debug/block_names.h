// Blocks named on the command line and in monitor commands: the name the
// model gives (any case: uart0, INTC), or a plain word for it (timers).
#pragma once

#include <cctype>
#include <string>

#include "bus.h"

namespace vboard {

inline std::string lower_case(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Plain words for the blocks whose own names are terse.
inline constexpr struct {
    const char* word;
    const char* block;
} kBlockWords[] = {{"timers", "pwm"}, {"ports", "ioport"}, {"watchdog", "wdt"},
                   {"lcd", "lcdc"},   {"clock", "clkpow"}, {"interrupts", "intc"}};

// The block attached under that name, or null when there is none.
inline const Bus::Range* find_block(const Bus& bus, const std::string& name) {
    std::string wanted = lower_case(name);
    for (const auto& w : kBlockWords)
        if (wanted == w.word) wanted = w.block;
    for (const Bus::Range& r : bus.ranges())
        if (lower_case(r.device->name()) == wanted) return &r;
    return nullptr;
}

inline std::string block_list(const Bus& bus) {
    std::string names;
    for (const Bus::Range& r : bus.ranges()) names += " " + lower_case(r.device->name());
    std::string words, blocks;
    for (const auto& w : kBlockWords) {
        words += std::string(words.empty() ? "" : ", ") + w.word;
        blocks += std::string(blocks.empty() ? "" : ", ") + w.block;
    }
    return names + " (" + words + " name " + blocks + ")";
}

}  // namespace vboard
