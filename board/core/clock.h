// The board's one clock: MCLK cycles since power-on, and the timed events that
// devices put on it. Nothing on the board reads the host's clock.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "state_archive.h"

namespace vboard {

using Cycles = uint64_t;

constexpr Cycles kMclkHz = 64'000'000;

constexpr Cycles from_us(double us) { return static_cast<Cycles>(us * (kMclkHz / 1e6) + 0.5); }
constexpr Cycles from_ms(double ms) { return from_us(ms * 1000.0); }
constexpr double to_seconds(Cycles c) { return static_cast<double>(c) / kMclkHz; }

// A timed event owned by a device. It fires at most once per schedule(); the
// callback learns how many cycles late it runs (events fire between CPU slices,
// so lateness is at most one translated block). Events due at one cycle fire
// highest priority first, and among equals in the order they became pending.
// The name says in traces which event fired ("UART0 line", "RTC tick").
class Event {
public:
    using Callback = std::function<void(Cycles late)>;
    static constexpr int kDefaultPriority = 0;
    Event(const char* name, Callback cb, int priority = kDefaultPriority)
        : name_(name), callback_(std::move(cb)), priority_(priority) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    const char* name() const { return name_; }
    bool pending() const { return pending_; }
    Cycles due() const { return due_; }

private:
    friend class Clock;
    const char* name_;
    Callback callback_;
    int priority_;
    Cycles due_ = 0;
    uint64_t order_ = 0;  // when it became pending
    bool pending_ = false;
};

class Clock : public Stateful {
public:
    Cycles now() const { return now_; }
    void advance(Cycles c) { now_ += c; }
    // Only the board's run loop sets the time directly, when it skips idle time
    // to the next event.
    void set_now(Cycles t) { now_ = t; }

    void schedule(Event& e, Cycles at);
    void schedule_in(Event& e, Cycles delay) { schedule(e, now_ + delay); }
    void cancel(Event& e);

    // The time of the earliest pending event, or UINT64_MAX when none is.
    Cycles next_due() const { return next_due_; }
    // Fires every event that is due at the current time, earliest first.
    void run_due();
    // Hears each event just before it fires (a trace); none when empty.
    void on_fire(std::function<void(const Event&, Cycles late)> listener) { on_fire_ = std::move(listener); }

    // For a snapshot: the time, and each event's own part of the clock,
    // saved by the part that owns the event.
    void state(StateArchive& archive) override;
    void event_state(StateArchive& archive, Event& e);

private:
    void recompute_next();

    Cycles now_ = 0;
    Cycles next_due_ = UINT64_MAX;
    uint64_t next_order_ = 0;
    std::vector<Event*> events_;
    std::function<void(const Event&, Cycles late)> on_fire_;
};

}  // namespace vboard
