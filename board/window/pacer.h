// Keeps virtual time in step with the wall clock. The window asks, once per
// frame, how far the board should have got by now; when the host cannot keep
// up, the pacer lets the lost time go (rather than racing to catch up, which
// would freeze the window) and says that it is behind. The speed is the
// virtual time run per wall-clock second, measured over the last stretch.
#pragma once

#include <cstdint>

#include "../core/clock.h"

namespace vboard::window {

class Pacer {
public:
    using Nanoseconds = int64_t;
    // How far the board may trail the wall clock before the lag is let go.
    static constexpr Nanoseconds kMaxLag = 100'000'000;
    // The stretch over which the speed is measured.
    static constexpr Nanoseconds kSpeedWindow = 500'000'000;

    // Virtual time `virtual_now` corresponds to wall time `wall_now`. A pause
    // stays: the window re-anchors every frame while a debugger holds the CPU.
    void start(Nanoseconds wall_now, Cycles virtual_now);

    // Where the board should be at `wall_now`, having reached `virtual_now`.
    // Lets go of a lag beyond kMaxLag, which counts as falling behind.
    Cycles target(Nanoseconds wall_now, Cycles virtual_now);

    // Pausing stops virtual time; resuming picks up from where it stood.
    void pause();
    void resume(Nanoseconds wall_now, Cycles virtual_now) {
        paused_ = false;
        start(wall_now, virtual_now);
        speed_ = 1.0;
    }
    bool paused() const { return paused_; }

    // Virtual seconds per wall second over the last stretch (1 when in step).
    double speed() const { return speed_; }
    // Whether the host fell behind within the last stretch.
    bool behind() const { return behind_; }

private:
    void measure(Nanoseconds wall_now, Cycles virtual_now);

    Nanoseconds wall_origin_ = 0;
    Cycles virtual_origin_ = 0;
    bool paused_ = false;
    double speed_ = 1.0;
    bool behind_ = false, behind_in_stretch_ = false;
    Nanoseconds stretch_wall_ = 0;
    Cycles stretch_virtual_ = 0;
};

}  // namespace vboard::window
