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

// The block's own name, lower case, or empty when there is none.
inline std::string find_block(const Bus& bus, const std::string& name) {
    static constexpr struct {
        const char* word;
        const char* block;
    } kWords[] = {{"timers", "pwm"}, {"ports", "ioport"}, {"watchdog", "wdt"},
                  {"lcd", "lcdc"},   {"clock", "clkpow"}, {"interrupts", "intc"}};
    std::string wanted = lower_case(name);
    for (const auto& w : kWords)
        if (wanted == w.word) wanted = w.block;
    for (const Bus::Range& r : bus.ranges())
        if (lower_case(r.device->name()) == wanted) return wanted;
    return "";
}

inline std::string block_list(const Bus& bus) {
    std::string names;
    for (const Bus::Range& r : bus.ranges()) names += " " + lower_case(r.device->name());
    return names + " (timers, ports, watchdog, lcd, clock and interrupts name pwm, ioport, wdt, lcdc, clkpow, intc)";
}

}  // namespace vboard
