#include "report.h"

#include <cstdio>

#include "clock.h"

namespace vboard {

std::string hex32(uint32_t v) {
    char buf[11];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

void Reporter::emit(Kind kind, const std::string& what) {
    static const char* const kLabel[] = {"", "guest error: ", "not modelled: ", "hardware rule: "};
    ++counts_[static_cast<int>(kind)];
    char head[64];
    std::snprintf(head, sizeof head, "vboard: [%.6f s", to_seconds(clock_.now()));
    std::string line = head;
    if (pc_ && kind != Kind::Info) line += " pc " + hex32(pc_());
    line += "] ";
    line += kLabel[static_cast<int>(kind)];
    line += what;
    if (sink_) {
        sink_(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace vboard
