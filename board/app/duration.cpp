#include "duration.h"

#include <cstdlib>
#include <cstring>

namespace vboard {

std::optional<Cycles> parse_duration(const std::string& text, std::string& error) {
    static constexpr struct {
        const char* suffix;
        double cycles;
    } kUnits[] = {{"ms", kMclkHz / 1e3}, {"us", kMclkHz / 1e6}, {"ns", kMclkHz / 1e9}, {"s", double(kMclkHz)}};
    error = "bad time '" + text + "' (use e.g. 5s, 250ms, 100us)";
    for (auto [suffix, cycles] : kUnits) {
        size_t n = std::strlen(suffix);
        if (text.size() <= n || text.compare(text.size() - n, n, suffix) != 0) continue;
        std::string number = text.substr(0, text.size() - n);
        if (number.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
        char* end = nullptr;
        double v = std::strtod(number.c_str(), &end);
        if (end == number.c_str() || *end != '\0' || v < 0) return std::nullopt;
        // Compared as a double: the product may be far beyond 64 bits.
        double c = v * cycles + 0.5;
        if (c > double(kMaxDuration)) {
            error = "time '" + text + "' is too long (at most " + std::to_string(kMaxDurationSeconds) + " s)";
            return std::nullopt;
        }
        error.clear();
        return static_cast<Cycles>(c);
    }
    return std::nullopt;
}

std::optional<uint32_t> parse_number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (hex ? 2 : 0);
    if (*digits == '\0' || std::strspn(digits, hex ? "0123456789abcdefABCDEF" : "0123456789") != std::strlen(digits))
        return std::nullopt;
    unsigned long long v = std::strtoull(digits, nullptr, hex ? 16 : 10);
    if (v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(v);
}

}  // namespace vboard
