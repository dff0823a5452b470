#include "clock.h"

#include <algorithm>

namespace vboard {

void Clock::schedule(Event& e, Cycles at) {
    if (!e.pending_) {
        events_.push_back(&e);
        e.order_ = next_order_++;
    }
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
                                   [](const Event* a, const Event* b) {
            if (a->due_ != b->due_) return a->due_ < b->due_;
            if (a->priority_ != b->priority_) return a->priority_ > b->priority_;
            return a->order_ < b->order_;
        });
        Event* e = *it;
        events_.erase(it);
        e->pending_ = false;
        recompute_next();
        if (on_fire_) on_fire_(*e, now_ - e->due_);
        // The callback may schedule this or other events again.
        e->callback_(now_ - e->due_);
    }
}

void Clock::state(StateArchive& archive) {
    archive.section("clock");
    archive.io(now_);
    archive.io(next_order_);
}

void Clock::event_state(StateArchive& archive, Event& e) {
    bool pending = e.pending_;
    Cycles due = e.due_;
    uint64_t order = e.order_;
    archive.io(pending);
    archive.io(due);
    archive.io(order);
    if (!archive.loading()) return;
    cancel(e);
    // A part may hold on to the due time of an event it has cancelled (a
    // step frozen with its clock gated off).
    e.due_ = due;
    e.order_ = order;
    if (!pending) return;
    e.pending_ = true;
    events_.push_back(&e);
    recompute_next();
}

void Clock::recompute_next() {
    next_due_ = UINT64_MAX;
    for (const Event* e : events_) next_due_ = std::min(next_due_, e->due_);
}

}  // namespace vboard
