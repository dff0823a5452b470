// Exceptions and interrupts reach the handler in a slot as the processor
// and the monitor leave them: the exception's mode, its own stack, the
// architectural return address in LR, the interrupted CPSR in SPSR, and every
// other register untouched.
#include "firmware.h"

namespace vboard::test {
namespace {

constexpr uint32_t kDump = 0x0C600000, kHandler = 0x0C601000, kTrapCode = 0x0C602000;

// Saves r0..r14, SPSR and CPSR to kDump, then spins.
constexpr uint32_t kDumpingHandler[] = {
    0xE52D0004,  // str   r0, [sp, #-4]!
    0xE3A006C6,  // mov   r0, #0x0C600000
    0xE9807FFE,  // stmib r0, {r1-r14}
    0xE49D1004,  // ldr   r1, [sp], #4
    0xE5801000,  // str   r1, [r0]
    0xE14F1000,  // mrs   r1, spsr
    0xE580103C,  // str   r1, [r0, #60]
    0xE10F1000,  // mrs   r1, cpsr
    0xE5801040,  // str   r1, [r0, #64]
    0xEAFFFFFE,  // b     .
};

struct EntryCase {
    const char* name;
    uint32_t slot;
    uint32_t trap_instruction;  // at kTrapCode, followed by b .
    uint32_t mode;
    uint32_t stack_top;  // the monitor's stack of that mode; 0: the interrupted SVC code's own
    uint32_t lr;
    bool eint0 = false;            // raise EINT0 instead of trapping
    const char* report = nullptr;  // what the board reports of the trap
    friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }
};

class ExceptionEntry : public ::testing::TestWithParam<EntryCase> {
protected:
    Firmware fw;
};

TEST_P(ExceptionEntry, HandlerSeesTheProcessorState) {
    const EntryCase& c = GetParam();
    fw.boot();
    for (size_t i = 0; i < std::size(kDumpingHandler); ++i) fw.board.write32(kHandler + 4 * i, kDumpingHandler[i]);
    fw.board.write32(c.slot, kHandler);
    fw.board.write32(kTrapCode, c.trap_instruction);
    fw.board.write32(kTrapCode + 4, 0xEAFFFFFE);
    Cpu& cpu = fw.board.cpu();
    for (int r = 0; r < 13; ++r) cpu.set_reg(r, 0x1000 + r);
    cpu.set_reg(1, 0x20000000);  // where the data-abort case loads from
    uint32_t cpsr_before = cpu.cpsr();
    uint32_t sp_before = cpu.reg(13);
    cpu.set_pc(kTrapCode);
    if (c.eint0) {
        fw.board.write32(0x01E0000C, 0x01EFFFFF);
        fw.board.ports().drive(Port::G, 0, Drive::Low);
    }
    fw.board.run_for(from_ms(1));
    if (c.report) {
        EXPECT_TRUE(fw.expect_report(c.report));
    }

    auto dumped = [&](int i) { return fw.board.read32(kDump + 4 * i); };
    for (int r = 0; r < 13; ++r) EXPECT_EQ(dumped(r), r == 1 ? 0x20000000u : 0x1000u + r) << "r" << r;
    uint32_t sp_at_entry = c.stack_top ? c.stack_top : sp_before;
    EXPECT_EQ(dumped(13), sp_at_entry - 4) << "the mode's own stack (less the handler's push)";
    EXPECT_EQ(dumped(14), c.lr);
    EXPECT_EQ(dumped(15), cpsr_before);
    EXPECT_EQ(dumped(16) & 0x1F, c.mode);
    EXPECT_EQ(dumped(16) & 0x80, 0x80u) << "IRQ disabled";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExceptionEntry,
    ::testing::Values(EntryCase{"undef", 0x0C7FFF04, 0xE7F000F0, 0x1B, 0x0C7FBF00, kTrapCode + 4},
                      EntryCase{"swi", 0x0C7FFF08, 0xEF000000, 0x13, 0, kTrapCode + 4},
                      EntryCase{"dabort", 0x0C7FFF10, 0xE5911000, 0x17, 0x0C7FCF00, kTrapCode + 8, false, "data abort"},
                      EntryCase{"pabort", 0x0C7FFF0C, 0xE3A0F202, 0x17, 0x0C7FCF00, 0x20000004, false,
                                "prefetch abort"},
                      EntryCase{"irq_vectored", 0x0C7FFF84, 0xEAFFFFFE, 0x12, 0x0C7FFF00, kTrapCode + 4, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vboard::test
