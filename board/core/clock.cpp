#include "clock.h"

#include <algorithm>

namespace vboard {

void Clock::schedule(Event& e, Cycles at) {
    if (!e.pending_) events_.push_back(&e);
    e.pending_ = true;
    e.due_ = at;
    recompute_next();
}

void Clock::cancel(Event& e) {
    if (!e.pending_) return;
    e.pending_ = false;
    events_.erase(std::find(events_.begin(), events_.end(), &e));
    recompute_next();
}

void Clock::run_due() {
    while (next_due_ <= now_) {
        auto it = std::min_element(events_.begin(), events_.end(),
                                   [](const Event* a, const Event* b) { return a->due_ < b->due_; });
        Event* e = *it;
        events_.erase(it);
        e->pending_ = false;
        recompute_next();
        // The callback may schedule this or other events again.
        e->callback_(now_ - e->due_);
    }
}

void Clock::recompute_next() {
    next_due_ = UINT64_MAX;
    for (const Event* e : events_) next_due_ = std::min(next_due_, e->due_);
}

}  // namespace vboard
