// The profile and the coverage of a small image of known functions (see
// tests/images/profile.S): every figure is counted from its instructions, at
// 5 cycles each, and is the same with idle loops skipped or run.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "board.h"
#include "coverage.h"
#include "gdb_target.h"
#include "profile.h"
#include "strict_reports.h"

namespace vboard {
namespace {

constexpr uint32_t INTCON = 0x01E00000, INTMSK = 0x01E0000C, kSwiSlot = 0x0C7FFF08, kIrqSlot = 0x0C7FFF18;
constexpr uint32_t TCFG0 = 0x01D50000, TCFG1 = 0x01D50004, TCON = 0x01D50008, TCNTB0 = 0x01D5000C;
constexpr uint64_t kCpi = 5, kInterrupts = 15;

// The image booted to main, timer 0 interrupting every millisecond through
// the monitor's IRQ slot, run for 15.5 ms with a profile and a coverage, and
// a profile the debugger started.
struct ProfiledRun {
    explicit ProfiledRun(bool idle_skip) : board(config(idle_skip)), reports(board.reporter()) {
        board.load(PROFILE_IMAGE);
        EXPECT_TRUE(board.run_to(board.image().symbols.at("main"), from_ms(10)));
        board.write32(kIrqSlot, board.image().symbols.at("irq_handler"));
        board.write32(kSwiSlot, board.image().symbols.at("swi_handler"));
        board.write32(INTCON, 0x5);                                  // non-vectored IRQ, FIQ off
        board.write32(INTMSK, 0x07FFFFFF & ~(1u << 26 | 1u << 13));  // timer 0 only
        board.write32(TCFG0, 0x3F);                                  // 64 MHz / 64 / 2: 500 kHz
        board.write32(TCFG1, 0x0);
        board.write32(TCNTB0, 500);
        board.write32(TCON, 0x2);  // manual update
        board.write32(TCON, 0x9);  // start, auto-reload
        profile = std::make_unique<Profile>(board, DebugInfo::read(PROFILE_IMAGE));
        coverage = std::make_unique<Coverage>(board, DebugInfo::read(PROFILE_IMAGE));
        EXPECT_EQ(debugger.monitor("profile start").rfind("profiling from", 0), 0u);
        Cycles start = board.now();
        board.run_for(from_ms(15.5));
        ran = board.now() - start;
    }
    static BoardConfig config(bool idle_skip) {
        BoardConfig c;
        c.idle_skip = idle_skip;
        return c;
    }
    Board board;
    StrictReports reports;
    gdb::Target debugger{board};
    std::unique_ptr<Profile> profile;
    std::unique_ptr<Coverage> coverage;
    Cycles ran = 0;
};

std::map<std::string, Profile::Function> by_name(const Profile& p) {
    std::map<std::string, Profile::Function> out;
    for (const Profile::Function& f : p.functions()) out[f.name] = f;
    return out;
}

TEST(Profile, CountsEveryFunctionAndStackExactlyWithAndWithoutIdleSkipping) {
    ProfiledRun skipped(true), run(false);
    for (ProfiledRun* r : {&skipped, &run}) {
        SCOPED_TRACE(r == &skipped ? "idle skipping on" : "idle skipping off");
        const Profile& p = *r->profile;
        EXPECT_EQ(p.cycles(), r->ran);
        EXPECT_EQ(p.unmatched_returns(), 0u);
        auto f = by_name(p);
        // name, calls, inclusive and exclusive instructions per call
        struct Expected {
            const char* name;
            uint64_t calls, inclusive, exclusive;
        };
        const Expected table[] = {
            {"leaf", 40, 2, 2},
            {"work", 10, 15 + 4 * 2, 15},       // push, mov, four rounds of bl, subs, bne, pop
            {"thumb_sum", 10, 17 + 3 * 2, 17},  // BL is two halves
            {"thumb_add", 30, 2, 2},
            {"tail_caller", 10, 2, 2},
            {"tail_target", 10, 2, 2},  // entered by the tail call
            {"irq_handler", kInterrupts, 10, 10},
            {"[irq]", kInterrupts, 7 + 10, 0},  // the monitor's vector and dispatch, then the handler
            {"swi_handler", 10, 1, 1},
            {"[swi]", 10, 7 + 1, 0},
            {"[no symbol]", kInterrupts + 10, 7, 7},
        };
        for (const Expected& e : table) {
            SCOPED_TRACE(e.name);
            ASSERT_TRUE(f.count(e.name));
            EXPECT_EQ(f[e.name].calls, e.calls);
            EXPECT_EQ(f[e.name].inclusive, e.calls * e.inclusive * kCpi);
            EXPECT_EQ(f[e.name].exclusive, e.calls * e.exclusive * kCpi);
        }
        EXPECT_EQ(f["main"].inclusive, r->ran);
        EXPECT_EQ(f["main"].calls, 1u);

        uint64_t others = 0;
        std::map<std::string, uint64_t> stacks = p.folded();
        const std::map<std::string, uint64_t> expected = {
            {"main;work;leaf", 40 * 2 * kCpi},
            {"main;work", 10 * 15 * kCpi},
            {"main;thumb_sum", 10 * 17 * kCpi},
            {"main;thumb_sum;thumb_add", 30 * 2 * kCpi},
            {"main;tail_caller", 10 * 2 * kCpi},
            {"main;tail_target", 10 * 2 * kCpi},
            {"main;[irq];[no symbol]", kInterrupts * 7 * kCpi},
            {"main;[irq];irq_handler", kInterrupts * 10 * kCpi},
            {"main;[swi];[no symbol]", 10 * 7 * kCpi},
            {"main;[swi];swi_handler", 10 * 1 * kCpi},
        };
        for (const auto& [stack, cycles] : expected) {
            EXPECT_EQ(stacks[stack], cycles) << stack;
            others += cycles;
        }
        EXPECT_EQ(stacks["main"], r->ran - others);
        EXPECT_EQ(stacks.size(), expected.size() + 1);
    }
    EXPECT_EQ(skipped.profile->folded(), run.profile->folded());
    EXPECT_EQ(skipped.profile->report(), run.profile->report());
    EXPECT_EQ(run.debugger.monitor("profile stop"), run.profile->report());
}

// Begun inside leaf's first call: its return to work and work's to main
// match no call it saw, and each continues the stack in the function it
// lands in. No interrupt comes, so main waits in its first round.
TEST(Profile, CountsTheReturnsOfCallsMadeBeforeItBegan) {
    Board board;
    StrictReports reports(board.reporter());
    board.load(PROFILE_IMAGE);
    ASSERT_TRUE(board.run_to(board.image().symbols.at("leaf"), from_ms(10)));
    board.write32(kSwiSlot, board.image().symbols.at("swi_handler"));
    Profile profile(board, DebugInfo::read(PROFILE_IMAGE));
    board.run_for(from_ms(1));
    EXPECT_EQ(profile.unmatched_returns(), 2u);
    std::map<std::string, uint64_t> stacks = profile.folded();
    const std::map<std::string, uint64_t> expected = {
        {"leaf", 2 * kCpi},
        {"work", (3 + 4 * 2 + 1) * kCpi},  // three more BLs, four rounds of subs and bne, the pop
        {"work;leaf", 3 * 2 * kCpi},
        {"main;thumb_sum", 17 * kCpi},
        {"main;thumb_sum;thumb_add", 3 * 2 * kCpi},
        {"main;tail_caller", 2 * kCpi},
        {"main;tail_target", 2 * kCpi},
        {"main;[swi];[no symbol]", 7 * kCpi},
        {"main;[swi];swi_handler", 1 * kCpi},
        {"main", profile.cycles() - (2 + 12 + 6 + 17 + 6 + 2 + 2 + 7 + 1) * kCpi},
    };
    EXPECT_EQ(stacks, expected);
}

TEST(Profile, MonitorCommandRefusesWhatItCannotDo) {
    ProfiledRun r(true);
    const std::string folder = ::testing::TempDir() + "no-such-folder/";
    const std::pair<std::string, std::string> cases[] = {
        {"profile start", "error: a profile is already running"},
        {"profile", "error: usage: monitor profile start, monitor profile stop [FILE]"},
        {"profile stop " + folder + "p.txt", "error: profile: cannot write " + folder + "p.txt"},
        {"profile stop", "returns that match no call"},  // still running after the failed write
        {"profile stop", "error: no profile is running"},
        {"profile start", "profiling from"},
    };
    for (const auto& [command, reply] : cases)
        EXPECT_NE(r.debugger.monitor(command).find(reply), std::string::npos) << command;
}

// The lines the test image marks "never runs" have a count of 0; every
// other line with an instruction ran.
TEST(Coverage, ListsExactlyTheLinesThatRan) {
    ProfiledRun r(true);
    std::ifstream source(PROFILE_SOURCE);
    std::set<unsigned> ran, never;
    const std::regex instruction(R"(^\s*(\w+:\s*)?[a-z]+\s)");
    std::string text;
    for (unsigned n = 1; std::getline(source, text); ++n) {
        std::string code = text.substr(0, text.find('@'));
        if (!std::regex_search(code, instruction) || code.find('.') != std::string::npos) continue;
        (text.find("never runs") != std::string::npos ? never : ran).insert(n);
    }
    ASSERT_FALSE(ran.empty());

    std::istringstream trace(r.coverage->tracefile());
    std::set<unsigned> hit, missed;
    std::string file;
    unsigned functions_hit = 0;
    for (std::string line; std::getline(trace, line);) {
        if (line.rfind("SF:", 0) == 0) file = line.substr(3);
        if (line.rfind("FNH:", 0) == 0) functions_hit = static_cast<unsigned>(std::stoul(line.substr(4)));
        if (line.rfind("DA:", 0) != 0) continue;
        unsigned n = static_cast<unsigned>(std::stoul(line.substr(3)));
        (line.substr(line.find(',') + 1) == "0" ? missed : hit).insert(n);
    }
    EXPECT_EQ(file, PROFILE_SOURCE);
    EXPECT_EQ(hit, ran);
    EXPECT_EQ(missed, never);
    EXPECT_EQ(functions_hit, 9u);  // every function of the image
}

}  // namespace
}  // namespace vboard
