// The processor as the ARM7TDMI is, whatever an instruction's place in a
// translated block: the architectural LR of every exception, the PC and time
// of every register access, an interrupt taken right after the instruction
// that lets it in, and Thumb code run and timed as Thumb.
#include <fstream>
#include <string>
#include <vector>

#include "firmware.h"

namespace vboard::test {
namespace {

constexpr uint32_t kCode = 0x0C600000, kHandler = 0x0C601000, kRecord = 0x0C602000;
constexpr uint32_t INTMSK = 0x01E0000C, F_ISPR = 0x01E00038;
constexpr uint32_t kNop = 0xE1A00000, kSelf = 0xEAFFFFFE;  // mov r0, r0; b .

void put(Firmware& fw, uint32_t at, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) fw.board.write32(at, w), at += 4;
}

// A handler in `slot` that records its LR at kRecord and spins.
void record_lr_from(Firmware& fw, uint32_t slot) {
    put(fw, kHandler, {0xE589E000, kSelf});  // str lr, [r9]; b .
    fw.board.write32(slot, kHandler);
    fw.board.cpu().set_reg(9, kRecord);
}

class Processor : public ::testing::Test {
protected:
    void SetUp() override { fw.boot(); }
    void put(uint32_t at, std::initializer_list<uint32_t> words) { test::put(fw, at, words); }
    void record_lr_from(uint32_t slot) { test::record_lr_from(fw, slot); }
    void start(uint32_t at) { fw.board.cpu().set_pc(at); }
    Firmware fw;
};

TEST(ProcessorExceptions, InTheMiddleOfABlockTheyCarryTheArchitecturalLr) {
    static const struct {
        const char* name;
        uint32_t instruction;
        uint32_t slot;
        uint32_t lr;  // from the trapping instruction's address
        const char* report;
    } kCases[] = {
        {"data abort", 0xE5912000, 0x0C7FFF10, 8, "data abort: no memory at 0x20000000"},  // ldr r2, [r1]
        {"swi", 0xEF000000, 0x0C7FFF08, 4, nullptr},
        {"undefined", 0xE7F000F0, 0x0C7FFF04, 4, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Firmware fw;
        fw.boot();
        record_lr_from(fw, c.slot);
        put(fw, kCode, {kNop, kNop, c.instruction, kSelf});
        fw.board.cpu().set_reg(1, 0x20000000);
        fw.board.cpu().set_pc(kCode);
        fw.board.run_for(from_ms(1));
        EXPECT_EQ(fw.board.read32(kRecord), kCode + 8 + c.lr);
        if (c.report) {
            EXPECT_TRUE(fw.expect_report(c.report));
        }
    }
}

TEST_F(Processor, ReportsNameTheInstructionThatMadeTheAccess) {
    // Writes to a read-only register at +0, +12 and +20 of one block.
    put(kCode, {0xE5810000, kNop, kNop, 0xE5810000, kNop, 0xE5810000, kSelf});
    fw.board.cpu().set_reg(1, F_ISPR);
    start(kCode);
    fw.board.run_for(from_us(10));
    for (uint32_t offset : {0u, 12u, 20u}) EXPECT_TRUE(fw.expect_report("pc " + hex32(kCode + offset) + "]"));
}

TEST_F(Processor, ACounterReadLateInABlockReadsThatInstructionsTime) {
    // Timer 0 at MCLK/2, counting down from 0xFFFF.
    fw.board.write32(0x01D50000, 0);       // TCFG0
    fw.board.write32(0x01D50004, 0);       // TCFG1
    fw.board.write32(0x01D5000C, 0xFFFF);  // TCNTB0
    fw.board.write32(0x01D50008, 0x2);     // TCON: manual update
    fw.board.write32(0x01D50008, 0x9);     // TCON: start, auto-reload
    // ldr r2, [r1]; 20 nops; ldr r3, [r1]
    put(kCode, {0xE5912000});
    for (int i = 0; i < 20; ++i) fw.board.write32(kCode + 4 + 4 * i, kNop);
    put(kCode + 84, {0xE5913000, kSelf});
    fw.board.cpu().set_reg(1, 0x01D50014);  // TCNTO0
    start(kCode);
    fw.board.run_for(from_us(5));
    uint32_t first = fw.board.cpu().reg(2), second = fw.board.cpu().reg(3);
    // 21 instructions of 5 cycles at two cycles a count.
    unsigned cpi = fw.board.cpu().cycles_per_instruction();
    EXPECT_NEAR(double(first - second), 21.0 * cpi / 2, 1.0);
}

// A stale EINT0 request, let in by an instruction that more work follows in
// its block: the IRQ is taken right after that instruction, with LR_irq =
// the next instruction + 4, and a store's base write-back done. Work before
// it in its block is done once (r3 counts it). The same under a debugger: with
// a watchpoint elsewhere (a hook on every instruction) and single-stepped.
TEST(ProcessorInterrupts, TakenRightAfterTheInstructionThatLetsThemIn) {
    constexpr uint32_t kUnmasked = 0x03FFFFFF & ~(1u << 25);  // INTMSK with EINT0 and the global bit clear
    static const struct {
        const char* name;
        std::vector<uint32_t> code;
        uint32_t lr;  // LR_irq, from kCode
        bool by_msr;  // INTMSK open, the CPU's I bit set: msr clears it
        uint32_t r1_after;
        uint32_t r3_after = 0;
    } kCases[] = {
        {"str", {0xE5810000, 0xE3A05001, 0xE3A06002, kSelf}, 8, false, INTMSK},  // str r0, [r1]; mov r5, #1; ...
        {"str with write-back", {0xE4810004, 0xE3A05001, kSelf}, 8, false, INTMSK + 4},  // str r0, [r1], #4
        // add r3, r3, #1; str r0, [r1]; mov r5, #1; b .
        {"str after work", {0xE2833001, 0xE5810000, 0xE3A05001, kSelf}, 12, false, INTMSK, 1},
        // add r3, r3, #1; str r0, [r1], #4; mov r5, #1; b .
        {"str with write-back after work", {0xE2833001, 0xE4810004, 0xE3A05001, kSelf}, 12, false, INTMSK + 4, 1},
        // add r2, pc, #1; bx r2; Thumb: str r0, [r1]; movs r5, #1; b .
        {"thumb str", {0xE28F2001, 0xE12FFF12, 0x25016008, 0x0000E7FE}, 14, false, INTMSK},
        // add r2, pc, #1; bx r2; Thumb: adds r3, #1; str r0, [r1]; movs r5, #1; b .
        {"thumb str after work", {0xE28F2001, 0xE12FFF12, 0x60083301, 0xE7FE2501}, 16, false, INTMSK, 1},
        {"msr", {0xE121F000, 0xE3A05001, kSelf}, 8, true, INTMSK},  // msr cpsr_c, r0; mov r5, #1
        // add r3, r3, #1; msr cpsr_c, r0; mov r5, #1
        {"msr after work", {0xE2833001, 0xE121F000, 0xE3A05001, kSelf}, 12, true, INTMSK, 1},
        // b +8; nop; nop; add r3, r3, #1; str r0, [r1]; mov r5, #1; b .
        {"str after work, in a second block",
         {0xEA000001, kNop, kNop, 0xE2833001, 0xE5810000, 0xE3A05001, kSelf},
         24,
         false,
         INTMSK,
         1},
    };
    enum class Debugged { No, Watchpoint, SingleSteps };
    for (Debugged debugged : {Debugged::No, Debugged::Watchpoint, Debugged::SingleSteps}) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (debugged == Debugged::Watchpoint    ? ", a watchpoint elsewhere"
                                                : debugged == Debugged::SingleSteps ? ", single steps"
                                                                                    : ""));
            Firmware fw;
            fw.boot();
            fw.board.intc().request(Irq::EINT0);
            record_lr_from(fw, 0x0C7FFF84);
            for (size_t i = 0; i < c.code.size(); ++i) fw.board.write32(kCode + 4 * uint32_t(i), c.code[i]);
            Cpu& cpu = fw.board.cpu();
            if (c.by_msr) {
                fw.board.write32(INTMSK, kUnmasked);
                cpu.set_cpsr(cpu.cpsr() | kCpsrI);
                cpu.set_reg(0, 0x13);  // SVC, IRQ enabled
            } else {
                cpu.set_reg(0, kUnmasked);
            }
            cpu.set_reg(1, INTMSK);
            cpu.set_reg(3, 0);
            cpu.set_reg(5, 0);
            cpu.set_pc(kCode);
            if (debugged == Debugged::Watchpoint)
                cpu.add_memory_watch(Firmware::kScratch + 0x10000, 4, Cpu::Watch::Write);
            cpu.set_single_step(debugged == Debugged::SingleSteps);
            fw.board.run_for(from_us(50));
            EXPECT_EQ(fw.board.read32(kRecord), kCode + c.lr);
            EXPECT_EQ(cpu.reg(5), 0u) << "nothing after it ran";
            EXPECT_EQ(cpu.reg(1), c.r1_after);
            EXPECT_EQ(cpu.reg(3), c.r3_after);
        }
    }
}

// TIMER0 every 100 us over a straight-line loop of 400 instructions: each
// entry comes right after the instruction in progress when the timer runs
// out, wherever that falls in a translated block. The handler notes timer
// 1's count (32 MHz, free-running) and LR_irq.
TEST(ProcessorInterrupts, TakenAfterTheInstructionDuringWhichTheyAreRaised) {
    constexpr uint32_t TCFG0 = 0x01D50000, TCFG1 = 0x01D50004, TCON = 0x01D50008, TCNTB0 = 0x01D5000C,
                       TCNTB1 = 0x01D50018, TCNTO1 = 0x01D50020, I_ISPC = 0x01E00024;
    constexpr uint32_t kTimer0 = 1u << 13, kTimer0Slot = 0x0C7FFF54;
    // add r2, pc, #1; bx r2: into Thumb at kCode + 8.
    const uint32_t kToThumb[] = {0xE28F2001, 0xE12FFF12};
    static const struct {
        const char* name;
        bool thumb;
        uint32_t first_lr;  // from kCode: the first entry, 6398 cycles (1280 instructions) in
    } kCases[] = {
        {"arm", false, 4 * 77 + 4},       // 1280 = 3 x 401 + 77
        {"thumb", true, 8 + 2 * 75 + 4},  // 2 ARM, then 1278 = 3 x 401 + 75
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Firmware fw;
        fw.boot();
        // ldr r10, [r11]; str r10, [r9], #4; str lr, [r9], #4; str r8, [r12]; subs pc, lr, #4
        put(fw, kHandler, {0xE59BA000, 0xE489A004, 0xE489E004, 0xE58C8000, 0xE25EF004});
        fw.board.write32(kTimer0Slot, kHandler);
        uint32_t at = kCode;
        if (c.thumb) {
            for (uint32_t w : kToThumb) fw.board.write32(at, w), at += 4;
            for (int i = 0; i < 400; i += 2) fw.board.write32(at, 0x33013301), at += 4;  // adds r3, #1
            fw.board.write32(at, 0xE66E);                                                // b back 400
        } else {
            for (int i = 0; i < 400; ++i) fw.board.write32(at, 0xE2833001), at += 4;  // add r3, r3, #1
            fw.board.write32(at, 0xEAFFFE6E);                                         // b kCode
        }
        Cpu& cpu = fw.board.cpu();
        cpu.set_reg(8, kTimer0);
        cpu.set_reg(9, kRecord);
        cpu.set_reg(11, TCNTO1);
        cpu.set_reg(12, I_ISPC);
        fw.board.write32(TCFG0, 0);  // prescaler 0: timers 0 and 1 at MCLK / 2
        fw.board.write32(TCFG1, 0);
        fw.board.write32(TCNTB0, 3199);  // 3200 counts: 100 us
        fw.board.write32(TCNTB1, 0xFFFF);
        fw.board.write32(TCON, 0x202);  // manual update of both
        fw.board.write32(TCON, 0x909);  // both started, auto-reload
        fw.board.write32(INTMSK, 0x07FFFFFF & ~(kTimer0 | 1u << 26));
        cpu.set_cpsr((cpu.cpsr() & ~0xFFu) | 0x13);  // SVC, interrupts on, ARM
        cpu.set_pc(kCode);
        fw.board.run_for(from_us(2050));
        EXPECT_EQ(fw.board.read32(kRecord + 4), kCode + c.first_lr);
        for (uint32_t n = 1; n < 20; ++n) {
            uint32_t before = fw.board.read32(kRecord + 8 * (n - 1)), now = fw.board.read32(kRecord + 8 * n);
            EXPECT_EQ((before - now) & 0xFFFF, 3200u) << "entry " << n << ": 100 us after the one before";
        }
    }
}

TEST_F(Processor, ThumbCodeRunsAsThumbAcrossStopsAndEachInstructionCosts) {
    // add r0, pc, #1; bx r0; then Thumb: movs r2, #0; 1: adds r2, #1; cmp r2, #100; bne 1b; 2: b 2b
    put(kCode, {0xE28F0001, 0xE12FFF10, 0x32012200, 0xD1FC2A64, 0x0000E7FE});
    constexpr uint32_t kThumbSelf = kCode + 16;
    start(kCode);
    uint64_t before = fw.board.cpu().instructions();
    ASSERT_TRUE(fw.board.run_to(kThumbSelf, from_ms(1)));
    EXPECT_EQ(fw.board.cpu().instructions() - before, 2u + 1 + 3 * 100);
    EXPECT_EQ(fw.board.cpu().reg(2), 100u);

    // A one-instruction Thumb loop keeps the clock going, through every stop at an event.
    Cycles t = fw.board.now();
    before = fw.board.cpu().instructions();
    fw.board.run_for(from_ms(20));
    EXPECT_EQ(fw.board.now() - t, from_ms(20));
    EXPECT_TRUE(fw.board.cpu().thumb());
    EXPECT_EQ(fw.board.cpu().pc(), kThumbSelf);
    EXPECT_NEAR(double(fw.board.cpu().instructions() - before),
                double(from_ms(20)) / fw.board.cpu().cycles_per_instruction(), 1);
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// A prefetch abort whose handler is itself at an address without memory
// faults again and again. Every such fetch makes Unicorn translate a block it
// never uses again; the board's bounded code buffer keeps the storm's memory
// bounded (it grew by about 340 MB a virtual second).
TEST(AbortStorm, KeepsTheHostsMemoryBounded) {
    Firmware fw;
    fw.boot();
    fw.board.write32(0x0C7FFF0C, 0x20000000);  // PABORT slot
    fw.board.cpu().set_pc(0x20000000);
    long before = resident_kib();
    fw.board.run_for(from_ms(300));
    EXPECT_LT(resident_kib() - before, 64 * 1024);
    fw.board.reporter().flush();
    EXPECT_TRUE(fw.expect_report("(repeated "));
    while (fw.expect_report("prefetch abort: no memory at 0x20000000")) {
    }
}

// The cache's memory at 0x10000000 is internal SRAM where SYSCFG's cache mode
// leaves it: all of it with the cache off, the upper 4 KiB of the sets with a
// 4 KiB cache, none of the sets with 8 KiB; the tag and LRU memory stay.
TEST(InternalSram, AsMuchAsTheCacheModeLeaves) {
    static const struct {
        uint32_t syscfg;
        uint32_t address;
        bool memory;
    } kCases[] = {
        {0x1, 0x10000000, true}, {0x1, 0x10001FFC, true},  {0x1, 0x10002000, true},
        {0x1, 0x100047FC, true}, {0x1, 0x10004800, false}, {0x3, 0x10000FFC, false},
        {0x3, 0x10001000, true}, {0x7, 0x10001FFC, false}, {0x7, 0x10002000, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(hex32(c.syscfg) + " " + hex32(c.address));
        Firmware fw;
        fw.boot();
        fw.board.write32(0x01C00000, c.syscfg);
        if (c.syscfg != 0x1) {
            EXPECT_TRUE(fw.expect_report("cache enabled"));
        }
        put(fw, kCode, {0xE5810000, 0xE5912000, kSelf});  // str r0, [r1]; ldr r2, [r1]
        fw.board.cpu().set_reg(0, 0x5A5A1234);
        fw.board.cpu().set_reg(1, c.address);
        fw.board.cpu().set_reg(2, 0);
        fw.board.cpu().set_pc(kCode);
        fw.board.run_for(from_us(100));
        if (c.memory) {
            EXPECT_EQ(fw.board.cpu().reg(2), 0x5A5A1234u);
            EXPECT_EQ(fw.board.read32(c.address), 0x5A5A1234u) << "the debugger sees it too";
        } else {
            EXPECT_TRUE(fw.expect_report("data abort"));
        }
    }
}

}  // namespace
}  // namespace vboard::test
