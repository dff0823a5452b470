/*
 * Turns elapsed wall time into the cycle count the board should have reached, counted from a pair
 * of origins that start sets and target moves when the lag grows too large.
 */
#include "pacer.h"

namespace vboard::window {

namespace {
// Multiplying by the cycles in a microsecond, not in a second, keeps the intermediate value small.
Cycles cycles_in(Pacer::Nanoseconds ns) { return ns <= 0 ? 0 : static_cast<Cycles>(ns) * (kMclkHz / 1'000'000) / 1000; }
}  // namespace

void Pacer::start(Nanoseconds wall_now, Cycles virtual_now) {
    wall_origin_ = wall_now;
    virtual_origin_ = virtual_now;
    stretch_wall_ = wall_now;
    stretch_virtual_ = virtual_now;
    behind_in_stretch_ = false;
}

void Pacer::pause() {
    paused_ = true;
    speed_ = 0;
}

Cycles Pacer::target(Nanoseconds wall_now, Cycles virtual_now) {
    if (paused_) return virtual_now;
    measure(wall_now, virtual_now);
    Cycles due = virtual_origin_ + cycles_in(wall_now - wall_origin_);
    if (due > virtual_now + cycles_in(kMaxLag)) {
        // Let the lag go: from here on the board runs in step again.
        behind_in_stretch_ = behind_ = true;
        virtual_origin_ = virtual_now;
        // The origin goes 25 ms into the past to agree with the due time below. A board 140 ms
        // late is asked for 25 ms, and 115 ms are dropped.
        wall_origin_ = wall_now - kMaxLag / 4;
        due = virtual_now + cycles_in(kMaxLag / 4);
    }
    return due;
}

void Pacer::measure(Nanoseconds wall_now, Cycles virtual_now) {
    Nanoseconds span = wall_now - stretch_wall_;
    if (span < kSpeedWindow) return;
    speed_ = static_cast<double>(virtual_now - stretch_virtual_) / kMclkHz / (static_cast<double>(span) / 1e9);
    behind_ = behind_in_stretch_;
    behind_in_stretch_ = false;
    stretch_wall_ = wall_now;
    stretch_virtual_ = virtual_now;
}

}  // namespace vboard::window
