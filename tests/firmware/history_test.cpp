// A debugger's history of the phone's run: put back at any instruction since
// its oldest snapshot, the board runs on from there as the run forward did,
// a key and a button pressed and released in between included.
#include "firmware.h"
#include "history.h"

#include <map>

namespace vboard::test {
namespace {

constexpr Cycles kSlice = from_ms(10);

// What decides the run from here and what it shows: the time, the CPU's
// registers, SDRAM and the console. (A snapshot's bytes also hold counts
// that depend on where runs were split, such as the clock's order of
// events, so they are not compared whole.)
struct Seen {
    uint64_t count;
    Cycles time;
    std::vector<uint32_t> registers;
    std::vector<uint8_t> sdram;
    std::string console;
    bool operator==(const Seen&) const = default;
};

Seen seen(Board& b) {
    Seen s{b.cpu().instructions(), b.now(), {}, std::vector<uint8_t>(b.sdram(), b.sdram() + kSdramSize), b.console()};
    for (int n = 0; n < 16; ++n) s.registers.push_back(b.cpu().reg(n));
    s.registers.push_back(b.cpu().cpsr());
    return s;
}

struct Recorded {
    Firmware fw;
    gdb::History history{fw.board, {from_ms(35), size_t(64) << 20}};
    // The whole board at the end of each slice, by instruction count.
    std::map<uint64_t, Seen> states;
    uint64_t press = 0, release = 0;

    Recorded() {
        fw.boot();
        fw.board.run_for(from_ms(3500));  // past the start-up sound, on the home screen
        history.start();
        for (int slice = 0; slice < 40; ++slice) {
            if (slice == 5) press = input([this] { fw.board.keypad().press(Keypad::code_of('5')); });
            if (slice == 15) release = input([this] { fw.board.keypad().release(Keypad::code_of('5')); });
            if (slice == 20) input([this] { fw.board.buttons().press(1); });
            if (slice == 28) input([this] { fw.board.buttons().release(1); });
            fw.board.run_for(kSlice);
            history.tick();
            states[history.count()] = seen(fw.board);
        }
    }
    uint64_t input(const std::function<void()>& apply) {
        fw.board.input(apply);
        return history.count();
    }
};

TEST(History, BackAtAnyInstructionTheBoardRunsOnAsTheRunForwardDid) {
    Recorded r;
    ASSERT_GT(r.history.snapshots(), 5u);
    uint64_t oldest = r.history.snapshot_count(0), last = r.states.rbegin()->first;
    struct Case {
        const char* name;
        uint64_t count;
    };
    const Case cases[] = {
        {"the oldest snapshot", oldest},
        {"just after it", oldest + 1},
        {"one before the key goes down", r.press - 1},
        {"as the key goes down", r.press},
        {"one after it", r.press + 1},
        {"as the key comes up", r.release},
        {"between two slices", (r.release + last) / 2},
        {"one before the end", last - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.history.go_to(c.count);
        EXPECT_EQ(r.history.count(), c.count);
        EXPECT_TRUE(r.history.behind() || c.count == last);
        // On to the end of the slice that holds it: what the run forward saved there.
        auto end = r.states.lower_bound(c.count);
        if (end->first == c.count) ++end;
        ASSERT_NE(end, r.states.end());
        r.history.run_to(end->first);
        EXPECT_TRUE(seen(r.fw.board) == end->second) << "at " << end->first;
    }
    // Run on to the end: the present again, where new inputs are welcome.
    r.history.run_to(last);
    EXPECT_TRUE(seen(r.fw.board) == r.states.at(last));
    EXPECT_FALSE(r.history.behind());
    EXPECT_NO_THROW(r.fw.board.input([] {}));
}

TEST(History, AnInputBehindThePresentIsRefused) {
    Recorded r;
    r.history.go_to(r.history.snapshot_count(0));
    EXPECT_THROW(r.fw.board.input([] {}), UserError);
    r.history.run_to(r.states.rbegin()->first);
    EXPECT_NO_THROW(r.fw.board.input([] {}));
}

// A snapshot loaded from outside the history (a script's or the monitor's
// load-state) begins another past, whether it is earlier or later than the
// present and whether the history had the board behind it: the loaded run is
// the present, and it takes inputs.
TEST(History, ASnapshotLoadedFromOutsideBeginsAnotherPast) {
    Recorded r;
    uint64_t last = r.states.rbegin()->first, middle = r.history.snapshot_count(r.history.snapshots() / 2);
    r.history.go_to(middle);
    std::vector<uint8_t> earlier = r.fw.board.save_state();
    r.history.run_to(last);
    r.fw.board.run_for(kSlice);
    std::vector<uint8_t> later = r.fw.board.save_state();
    struct Case {
        const char* name;
        const std::vector<uint8_t>& snapshot;
        bool from_behind;  // the history has the board in the past when it loads
    };
    const Case cases[] = {
        {"earlier, at the present", earlier, false},
        {"earlier, from the past", earlier, true},
        {"later, from the past", later, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.history.tick();
        if (c.from_behind) r.history.go_to(r.history.snapshot_count(0));
        r.fw.board.load_state(c.snapshot);
        r.history.tick();
        EXPECT_FALSE(r.history.behind());
        EXPECT_EQ(r.history.snapshots(), 1u);
        EXPECT_NO_THROW(r.fw.board.input([] {}));
        r.fw.board.run_for(kSlice);
    }
}

}  // namespace
}  // namespace vboard::test
