// Numbers in lower-case hex as the debugger's packets spell them: as short
// as they go, or padded to the eight digits of a 32-bit word.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vboard::test {

inline std::string hex(uint32_t v) {
    char s[9];
    std::snprintf(s, sizeof s, "%x", v);
    return s;
}

inline std::string hex8(uint32_t v) {
    char s[9];
    std::snprintf(s, sizeof s, "%08x", v);
    return s;
}

}  // namespace vboard::test
