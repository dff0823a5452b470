// Breakpoints, single steps and watchpoints of the CPU on the real image:
// where the CPU stops and what the clock says there.
#include "firmware.h"
#include "halter.h"

namespace vboard::test {
namespace {

class DebugStops : public ::testing::Test {
protected:
    void SetUp() override { fw.board.attach_debugger(&halter); }
    void TearDown() override { fw.board.attach_debugger(nullptr); }
    // Runs until the next stop; false when none came.
    bool run_to_stop(Cycles within = from_ms(100)) {
        halter.halted = false;
        fw.board.run_for(within, [this] { return halter.halted; });
        return halter.halted;
    }
    Cpu& cpu() { return fw.board.cpu(); }
    Firmware fw;
    Halter halter;
};

TEST_F(DebugStops, BreakpointStopsBeforeItsInstructionAtTheSameTimeAsAPlainRun) {
    uint32_t target = fw.sym("leds_init");
    Firmware plain;
    ASSERT_TRUE(plain.board.run_to(target, from_ms(100)));

    cpu().add_breakpoint(target);
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(halter.stops.back(), Cpu::Exit::Breakpoint);
    EXPECT_EQ(cpu().pc(), target);
    EXPECT_EQ(fw.board.now(), plain.board.now());
    EXPECT_EQ(cpu().instructions(), plain.board.cpu().instructions());

    // Still there: it stops again when the code comes back, not before.
    uint32_t back = cpu().reg(14);
    cpu().remove_breakpoint(target);
    cpu().add_breakpoint(back);
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(cpu().pc(), back);
}

// Stops for events come before a block; with a breakpoint's hook set
// anywhere, the core no longer puts its PC back at that block, and the run
// went on from a stale PC (the delay loop restarted at every event).
TEST_F(DebugStops, ABreakpointNotReachedLeavesTheRunAsItIs) {
    Firmware plain;
    plain.board.run_for(from_ms(3000));
    cpu().add_breakpoint(fw.sym("muestraTeclaPulsada"));
    EXPECT_FALSE(run_to_stop(from_ms(3000)));
    EXPECT_EQ(cpu().pc(), plain.board.cpu().pc());
    EXPECT_EQ(cpu().instructions(), plain.board.cpu().instructions());
    EXPECT_EQ(fw.take_console(), plain.take_console());
}

// An interrupt comes while the debugger stops the CPU in the middle of a
// block again and again, by single steps or by a breakpoint stepped over as
// GDB does: it is taken where the run without stops takes it, at the same
// time and instruction (LR_irq), not at the next stop.
TEST(DebugStopsAndInterrupts, TakenWhereTheRunWithoutStopsTakesThem) {
    constexpr uint32_t kCode = Firmware::kScratch, kHandler = Firmware::kScratch + 0x100;
    constexpr uint32_t INTMSK = 0x01E0000C, kEint0Open = 0x03FFFFFF & ~(1u << 25);
    // add r3, r3, #1; add r4, r4, #1; add r5, r5, #1; b kCode
    const uint32_t loop[] = {0xE2833001, 0xE2844001, 0xE2855001, 0xEAFFFFFB};
    auto set_up = [&](Firmware& fw, Cycles request_at) {
        fw.boot();
        for (uint32_t i = 0; i < std::size(loop); ++i) fw.board.write32(kCode + 4 * i, loop[i]);
        fw.board.write32(kHandler, 0xEAFFFFFE);  // b .
        fw.board.write32(0x0C7FFF84, kHandler);  // EINT0's slot
        fw.board.write32(INTMSK, kEint0Open);
        fw.board.cpu().set_pc(kCode);
        fw.later(request_at, [&fw] { fw.board.intc().request(Irq::EINT0); });
    };
    // A pass of the loop takes four instructions: the request falls on each.
    const unsigned cpi = Firmware().board.cpu().cycles_per_instruction();
    for (Cycles request_at = from_us(5); request_at < from_us(5) + 4 * cpi; request_at += cpi) {
        for (bool by_steps : {true, false}) {
            SCOPED_TRACE(std::string(by_steps ? "single steps" : "a breakpoint stepped over") + ", request at " +
                         std::to_string(request_at));
            Firmware plain;
            set_up(plain, request_at);
            ASSERT_TRUE(plain.board.run_to(kHandler, from_ms(1)));
            Firmware fw;
            Halter halter;
            fw.board.attach_debugger(&halter);
            set_up(fw, request_at);
            Cpu& cpu = fw.board.cpu();
            auto run_to_stop = [&] {
                halter.halted = false;
                fw.board.run_for(from_ms(1), [&] { return halter.halted; });
                return halter.halted;
            };
            cpu.add_breakpoint(kHandler);
            if (!by_steps) cpu.add_breakpoint(kCode + 8);
            for (int i = 0; i < 1000 && cpu.pc() != kHandler; ++i) {
                if (by_steps || cpu.pc() == kCode + 8) {
                    if (!by_steps) cpu.remove_breakpoint(kCode + 8);
                    cpu.set_single_step(true);
                    ASSERT_TRUE(run_to_stop());
                    cpu.set_single_step(false);
                    if (!by_steps) cpu.add_breakpoint(kCode + 8);
                } else {
                    ASSERT_TRUE(run_to_stop());
                }
            }
            EXPECT_EQ(cpu.pc(), kHandler);
            EXPECT_EQ(cpu.reg(14), plain.board.cpu().reg(14)) << "LR_irq";
            EXPECT_EQ(cpu.instructions(), plain.board.cpu().instructions());
            EXPECT_EQ(fw.board.now(), plain.board.now());
            fw.board.attach_debugger(nullptr);
        }
    }
}

TEST_F(DebugStops, SingleStepRunsOneInstructionAndItsCycles) {
    uint32_t target = fw.sym("leds_init");
    cpu().add_breakpoint(target);
    ASSERT_TRUE(run_to_stop());
    cpu().remove_breakpoint(target);
    cpu().set_single_step(true);
    for (int i = 1; i <= 3; ++i) {
        Cycles before = fw.board.now();
        uint64_t counted = cpu().instructions();
        ASSERT_TRUE(run_to_stop());
        EXPECT_EQ(halter.stops.back(), Cpu::Exit::Step);
        EXPECT_EQ(cpu().instructions(), counted + 1);
        EXPECT_EQ(fw.board.now(), before + cpu().cycles_per_instruction());
        // leds_init starts with straight-line code.
        EXPECT_EQ(cpu().pc(), target + 4 * static_cast<uint32_t>(i));
    }
    cpu().set_single_step(false);
    ASSERT_FALSE(run_to_stop()) << "runs freely again";
}

TEST_F(DebugStops, ThumbCodeStopsMidBlockAndStepsByHalfWords) {
    // add r0, pc, #1; bx r0; then Thumb: movs r2, #0; 1: adds r2, #1; cmp r2, #100; bne 1b; 2: b 2b
    const uint32_t code = Firmware::kScratch;
    const uint32_t words[] = {0xE28F0001, 0xE12FFF10, 0x32012200, 0xD1FC2A64, 0x0000E7FE};
    for (uint32_t i = 0; i < std::size(words); ++i) fw.board.write32(code + 4 * i, words[i]);
    fw.boot();
    cpu().set_pc(code);
    uint64_t start = cpu().instructions();
    cpu().add_breakpoint(code + 12);  // cmp, inside the loop's block
    ASSERT_TRUE(run_to_stop());
    EXPECT_TRUE(cpu().thumb());
    EXPECT_EQ(cpu().pc(), code + 12);
    EXPECT_EQ(cpu().reg(2), 1u);
    EXPECT_EQ(cpu().instructions() - start, 4u);
    cpu().remove_breakpoint(code + 12);
    cpu().set_single_step(true);
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(cpu().pc(), code + 14);
    EXPECT_EQ(cpu().instructions() - start, 5u);
}

TEST_F(DebugStops, MemoryWatchStopsAfterTheStoreWithItsValueInPlace) {
    const uint32_t slot = 0x0C7FFF84;  // EINT0's: the monitor's, then sys_init's handler
    cpu().add_memory_watch(slot, 4, Cpu::Watch::Write);
    // Every write stops, the monitor's and sys_init's.
    int stops = 0;
    while (fw.board.read32(slot) != fw.sym("ISR_EINT0_dummy") && stops < 4) {
        ASSERT_TRUE(run_to_stop());
        ++stops;
        EXPECT_EQ(halter.stops.back(), Cpu::Exit::Watchpoint);
        EXPECT_EQ(cpu().last_watch_hit().address, slot);
        EXPECT_TRUE(cpu().last_watch_hit().write);
        // The PC is past the store.
        uint32_t before = fw.board.read32(cpu().pc() - 4);
        EXPECT_EQ(before & 0x0C100000u, 0x04000000u) << std::hex << before;
    }
    EXPECT_EQ(stops, 2);
    cpu().remove_memory_watch(slot, 4, Cpu::Watch::Write);
    EXPECT_FALSE(run_to_stop());
}

}  // namespace
}  // namespace vboard::test
