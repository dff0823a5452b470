#include "report.h"

#include <algorithm>
#include <cstdio>

namespace vboard {

std::string hex32(uint32_t v) {
    char buf[11];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

std::string hex8(uint8_t v) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

void Reporter::emit(Kind kind, const std::string& what) {
    if (muted_) return;
    ++counts_[static_cast<int>(kind)];
    Cycles now = clock_.now();

    // Repeats that have stopped get their last count, and are forgotten, so
    // that the next one is shown in full again.
    for (auto it = repeats_.begin(); it != repeats_.end();) {
        if (now - it->last < kSummaryEvery) {
            ++it;
            continue;
        }
        if (it->held) summarise(*it);
        it = repeats_.erase(it);
    }

    auto r = std::find_if(repeats_.begin(), repeats_.end(),
                          [&](const Repeat& x) { return x.kind == kind && x.what == what; });
    if (r == repeats_.end()) {
        if (repeats_.size() == kTracked) {
            r = std::min_element(repeats_.begin(), repeats_.end(),
                                 [](const Repeat& a, const Repeat& b) { return a.order < b.order; });
            if (r->held) summarise(*r);
            repeats_.erase(r);
        }
        repeats_.push_back({kind, what});
        r = repeats_.end() - 1;
    }
    r->last = now;
    r->order = ++reports_;
    if (r->shown < kShownInFull) {
        ++r->shown;
        print(kind, what, true);
        return;
    }
    if (r->held++ == 0) r->first_held = now;
    if (now - r->first_held >= kSummaryEvery) summarise(*r);
}

void Reporter::summarise(Repeat& r) {
    char span[96];
    std::snprintf(span, sizeof span, " (repeated %llu more %s, %.6f s to %.6f s)",
                  static_cast<unsigned long long>(r.held), r.held == 1 ? "time" : "times", to_seconds(r.first_held),
                  to_seconds(r.last));
    print(r.kind, r.what + span, false);
    r.held = 0;
}

void Reporter::flush() {
    for (Repeat& r : repeats_)
        if (r.held) summarise(r);
}

void Reporter::state(StateArchive& archive) {
    archive.section("reports");
    archive.io(counts_);
    archive.io(reports_);
    repeats_.resize(archive.io_count(repeats_.size(), sizeof(Repeat::kind) + sizeof(uint64_t)));
    for (Repeat& r : repeats_) {
        archive.io(r.kind);
        archive.io(r.what);
        archive.io(r.shown);
        archive.io(r.held);
        archive.io(r.first_held);
        archive.io(r.last);
        archive.io(r.order);
        archive.check(static_cast<int>(r.kind) >= 0 && static_cast<int>(r.kind) < 4, "reports: unknown kind");
    }
}

void Reporter::print(Kind kind, const std::string& text, bool with_pc) {
    static const char* const kLabel[] = {"", "guest error: ", "not modelled: ", "hardware rule: "};
    char head[64];
    std::snprintf(head, sizeof head, "vboard: [%.6f s", to_seconds(clock_.now()));
    std::string line = head;
    if (with_pc && pc_ && kind != Kind::Info) line += " pc " + hex32(pc_());
    line += "] ";
    line += kLabel[static_cast<int>(kind)];
    line += text;
    if (sink_) {
        sink_(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace vboard
