// The past of a run that a debugger looks at: a snapshot of the whole board
// every so often, and every input from outside with the instruction count it
// came at, so that the board can be put back at any instruction since the
// oldest snapshot and run the same run again from there.
//
// The timeline is the CPU's instruction count; the clock moves with it
// alone. While the board is behind the present (the furthest count it has
// run to), going forward applies the kept inputs again at their counts, and
// the console and the sound hand on nothing they handed on before; a new
// input comes only at the present.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "board.h"

namespace vboard::gdb {

class History {
public:
    struct Settings {
        Cycles interval = from_ms(3000);    // virtual time between snapshots
        size_t memory = size_t(512) << 20;  // bytes the snapshots may take, the oldest dropped first
    };

    History(Board& board, const Settings& settings);
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Keeps the run's past from now on; until then nothing is kept.
    void start();
    // Between runs: at the present, takes a snapshot when one is due.
    void tick();

    uint64_t count() const { return board_.cpu().instructions(); }
    bool behind() const { return count() < present_; }

    // The snapshots, oldest first, by the count each was taken at.
    size_t snapshots() const { return snapshots_.size(); }
    uint64_t snapshot_count(size_t i) const { return snapshots_[i].count; }
    size_t bytes() const { return bytes_; }
    // The newest snapshot at or before `count`; none before the oldest.
    std::optional<size_t> latest_at(uint64_t count) const;
    // Puts the board at snapshot `i`, with the inputs after it to come.
    void load(size_t i);
    // Runs the board on to instruction `count` (not before the board's
    // count), applying the kept inputs on the way.
    void run_to(uint64_t count);
    // Both: the board as it was at `count`, which is at or after the oldest
    // snapshot's.
    void go_to(uint64_t count);

private:
    struct Snapshot {
        uint64_t count;
        Cycles time;
        size_t inputs;  // how many inputs came before it
        std::vector<uint8_t> state;
    };
    struct Input {
        uint64_t count;
        Cycles time;
        std::function<void()> apply;
    };
    void forget_if_moved();
    void take();
    void record(const std::function<void()>& apply);
    void apply_due_inputs();
    void schedule_input();

    Board& board_;
    Settings settings_;
    bool started_ = false;
    std::deque<Snapshot> snapshots_;
    size_t bytes_ = 0;
    std::vector<Input> inputs_;
    size_t next_input_ = 0;  // the first kept input the board has not had again
    uint64_t present_ = 0;
    uint64_t loads_ = 0;  // the board's loads of snapshots, this history's own among them
    Event input_event_;
    Event stop_event_;
};

}  // namespace vboard::gdb
