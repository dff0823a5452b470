#include "history.h"

#include <limits>

namespace vboard::gdb {

History::History(Board& board, const Settings& settings)
    : board_(board),
      settings_(settings),
      // After every event due at the same cycle, as an input between runs comes.
      input_event_(
          "a kept input again", [this](Cycles) { apply_due_inputs(); }, std::numeric_limits<int>::min()),
      stop_event_("the end of a replay", [](Cycles) {}) {}

History::~History() {
    if (started_) board_.on_input({});
    board_.clock().cancel(input_event_);
    board_.clock().cancel(stop_event_);
}

void History::start() {
    if (started_) return;
    started_ = true;
    present_ = count();
    loads_ = board_.loads();
    next_input_ = inputs_.size();
    board_.on_input([this](const std::function<void()>& apply) { record(apply); });
    take();
}

// A snapshot loaded from outside (load-state), earlier or later than the
// present, begins another past.
void History::forget_if_moved() {
    if (board_.loads() == loads_) return;
    loads_ = board_.loads();
    snapshots_.clear();
    bytes_ = 0;
    inputs_.clear();
    next_input_ = 0;
    board_.clock().cancel(input_event_);
    present_ = count();
}

void History::record(const std::function<void()>& apply) {
    forget_if_moved();
    if (behind())
        throw UserError("the board is back at instruction " + std::to_string(count()) + " of " +
                        std::to_string(present_) + ": inputs come only at the present (continue to it first)");
    inputs_.push_back({count(), board_.now(), apply});
    next_input_ = inputs_.size();
}

void History::tick() {
    if (!started_) return;
    forget_if_moved();
    if (behind()) return;
    present_ = count();
    if (snapshots_.empty() || board_.now() - snapshots_.back().time >= settings_.interval) take();
}

void History::take() {
    std::vector<uint8_t> state = board_.save_state();
    bytes_ += state.size();
    snapshots_.push_back({count(), board_.now(), inputs_.size(), std::move(state)});
    while (bytes_ > settings_.memory && snapshots_.size() > 1) {
        bytes_ -= snapshots_.front().state.size();
        snapshots_.pop_front();
    }
}

std::optional<size_t> History::latest_at(uint64_t n) const {
    for (size_t i = snapshots_.size(); i-- > 0;)
        if (snapshots_[i].count <= n) return i;
    return std::nullopt;
}

void History::load(size_t i) {
    if (!behind()) present_ = count();
    // The console and the sound gave all this already; going through it
    // again gives nothing.
    board_.console_told(board_.console().size());
    board_.codec().told();
    const Snapshot& s = snapshots_.at(i);
    board_.load_state(s.state);
    loads_ = board_.loads();
    next_input_ = s.inputs;
    schedule_input();
}

// The deadline of a run is looked at between blocks, and an event cuts the
// block that holds it, but a skipped idle loop may still pass it by part of
// a pass: the run goes on an event to a little before `n`, then one
// instruction at a time.
void History::run_to(uint64_t n) {
    constexpr uint64_t kLastStretch = 16;  // more than any idle loop's pass
    Cpu& cpu = board_.cpu();
    const Cycles cpi = cpu.cycles_per_instruction();
    if (n > count() + kLastStretch) {
        Cycles at = board_.now() + (n - kLastStretch - count()) * cpi;
        board_.clock().schedule(stop_event_, at);
        board_.run_until(at);
        board_.clock().cancel(stop_event_);
    }
    bool stepping = cpu.single_step();
    while (count() < n) {
        // A debugger's step over a breakpoint on the way may have ended the steps.
        if (!cpu.single_step()) cpu.set_single_step(true);
        board_.run_until(board_.now() + cpi);
    }
    cpu.set_single_step(stepping);
}

void History::go_to(uint64_t n) {
    load(latest_at(n).value());
    run_to(n);
}

void History::apply_due_inputs() {
    while (next_input_ < inputs_.size() && inputs_[next_input_].count <= count()) inputs_[next_input_++].apply();
    schedule_input();
}

void History::schedule_input() {
    if (next_input_ < inputs_.size())
        board_.clock().schedule(input_event_, inputs_[next_input_].time);
    else
        board_.clock().cancel(input_event_);
}

}  // namespace vboard::gdb
