// Instructions whose result on the ARM7TDMI differs from a later ARM core's:
// each must give the ARM7TDMI's, wherever it falls in a translated block.
#include <bit>
#include <string>

#include "firmware.h"

namespace vboard::test {
namespace {

// Each case has code of its own: the board's memory writes do not drop
// Unicorn's translation of what was there.
constexpr uint32_t kCode = 0x0C600000, kCodeSize = 0x10, kTarget = 0x0C680000, kThumbTarget = 0x0C680102;
constexpr uint32_t kSelf = 0xEAFFFFFE, kThumbSelf = 0xE7FE;  // b .

constexpr Mode kModes[] = {Mode::User, Mode::Fiq, Mode::Irq, Mode::Svc, Mode::Abort, Mode::Undef, Mode::System};
bool has_spsr(Mode m) { return m != Mode::User && m != Mode::System; }

// The register bank r8..r14 of a mode reads: FIQ has its own r8..r14, the
// other exception modes their own r13 and r14, System shares User's.
uint32_t banked_value(Mode m, int n) {
    Mode owner = m;
    if (m == Mode::System || (m != Mode::Fiq && n < 13)) owner = Mode::User;
    return 0xB0000000u | (static_cast<uint32_t>(owner) << 8) | static_cast<uint32_t>(n);
}

void fill_banks(Cpu& cpu) {
    for (Mode m : kModes) {
        cpu.set_cpsr(with_mode(kCpsrI | kCpsrF, m));
        for (int n = 8; n < 15; ++n) cpu.set_reg(n, banked_value(m, n));
    }
}

// An exception return by a data-processing instruction with S, of every
// kind, from every mode with an SPSR into every mode, in ARM and in Thumb, as
// a block's first instruction and after others: CPSR becomes the SPSR, the
// PC the result, and the registers the code then sees are the new mode's.
TEST(ExceptionReturn, CopiesSpsrToCpsrIntoEveryModeAndState) {
    // How the return address comes out of LR (the carry flag is set).
    enum class Lr { Same, Plus4, Minus1, Negated, Inverted };
    static const struct {
        const char* name;
        uint32_t instruction;
        Lr lr;
    } kInstructions[] = {
        {"movs pc, lr", 0xE1B0F00E, Lr::Same},        {"subs pc, lr, #4", 0xE25EF004, Lr::Plus4},
        {"adds pc, lr, #0", 0xE29EF000, Lr::Same},    {"adcs pc, lr, #0", 0xE2BEF000, Lr::Minus1},
        {"sbcs pc, lr, #0", 0xE2DEF000, Lr::Same},    {"rsbs pc, lr, #0", 0xE27EF000, Lr::Negated},
        {"rscs pc, lr, #0", 0xE2FEF000, Lr::Negated}, {"ands pc, lr, lr", 0xE01EF00E, Lr::Same},
        {"eors pc, lr, #0", 0xE23EF000, Lr::Same},    {"orrs pc, lr, #0", 0xE39EF000, Lr::Same},
        {"bics pc, lr, #0", 0xE3DEF000, Lr::Same},    {"mvns pc, lr", 0xE1F0F00E, Lr::Inverted},
    };
    constexpr uint32_t kWork = 0xE3A03001;  // mov r3, #1
    Firmware fw;
    fw.boot();
    Cpu& cpu = fw.board.cpu();
    fw.board.write32(kTarget, kSelf);
    fw.board.write32(kThumbTarget - 2, kThumbSelf << 16);
    uint32_t code = kCode;
    for (const auto& insn : kInstructions)
        for (bool after_work : {false, true})
            for (Mode from : kModes) {
                if (!has_spsr(from)) continue;
                for (Mode to : kModes)
                    for (bool thumb : {false, true}) {
                        SCOPED_TRACE(std::string(insn.name) + (after_work ? " after work" : "") + " from " +
                                     hex32(uint32_t(from)) + " to " + hex32(uint32_t(to)) + (thumb ? " thumb" : " arm"));
                        // A Thumb return address need not be word-aligned.
                        uint32_t target = thumb ? kThumbTarget : kTarget;
                        uint32_t start = code;
                        if (after_work) fw.board.write32(code, kWork);
                        fw.board.write32(code + (after_work ? 4 : 0), insn.instruction);
                        code += kCodeSize;
                        fill_banks(cpu);
                        uint32_t spsr = with_mode(0x60000000u | kCpsrI | kCpsrF | (thumb ? kCpsrT : 0), to);
                        cpu.set_cpsr(with_mode(0x20000000u | kCpsrI | kCpsrF, from));
                        cpu.set_spsr(spsr);
                        uint32_t lr = insn.lr == Lr::Plus4     ? target + 4
                                      : insn.lr == Lr::Minus1  ? target - 1
                                      : insn.lr == Lr::Negated ? 0 - target
                                      : insn.lr == Lr::Inverted ? ~target
                                                                : target;
                        cpu.set_reg(14, lr);
                        cpu.set_reg(3, 0);
                        cpu.set_pc(start);
                        fw.board.run_for(from_us(5));
                        EXPECT_EQ(cpu.cpsr(), spsr);
                        EXPECT_EQ(cpu.pc(), target);
                        EXPECT_EQ(cpu.reg(3), after_work ? 1u : 0u);
                        for (int n = 8; n < 15; ++n)
                            EXPECT_EQ(cpu.reg(n), n == 14 && to == from ? lr : banked_value(to, n)) << "r" << n;
                    }
            }
}

// The ARM7TDMI reads the PC as its address + 12 in a register-specified
// shift, which takes a cycle more, and stores it as + 12: in the first
// instruction of a block and after others, with the rest of the block run
// and every instruction counted once.
TEST(PcAsOperand, ReadsAndStoresItsAddressPlus12) {
    constexpr uint32_t kData = 0x0C602000;
    constexpr uint32_t kWork = 0xE2833001, kAfter = 0xE3A05001;  // add r3, r3, #1; mov r5, #1
    static const struct {
        const char* name;
        uint32_t instruction;
        uint32_t r0;
        int reg;  // the register that receives the PC's value, or -1 for the word at kData + 4 * word
        unsigned word;
        unsigned rotate;  // the value is the PC + 12 rotated right by this
    } kCases[] = {
        {"add r1, r0, pc, lsl r0", 0xE080101F, 0, 1, 0, 0},
        {"add r1, pc, r0, lsl r0", 0xE08F1010, 0, 1, 0, 0},
        {"rors r1, pc, r0", 0xE1B0107F, 8, 1, 0, 8},
        {"stmia r2, {r0, pc}", 0xE8828001, 0, -1, 1, 0},
        {"str pc, [r2]", 0xE582F000, 0, -1, 0, 0},
    };
    Firmware fw;
    fw.boot();
    Cpu& cpu = fw.board.cpu();
    uint32_t code = kCode;
    for (const auto& c : kCases)
        for (unsigned before : {0u, 1u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(before));
            uint32_t start = code, at = code;
            code += 2 * kCodeSize;
            for (unsigned i = 0; i < before; ++i) fw.board.write32(at, kWork), at += 4;
            fw.board.write32(at, c.instruction);
            fw.board.write32(at + 4, kAfter);
            fw.board.write32(at + 8, kSelf);
            fw.board.write32(kData, 0);
            fw.board.write32(kData + 4, 0);
            cpu.set_cpsr(with_mode(kCpsrI | kCpsrF, Mode::Svc));
            cpu.set_reg(0, c.r0);
            cpu.set_reg(1, 0);
            cpu.set_reg(2, kData);
            cpu.set_reg(3, 0);
            cpu.set_reg(5, 0);
            cpu.set_pc(start);
            uint64_t count = cpu.instructions();
            ASSERT_TRUE(fw.board.run_to(at + 8, from_us(50)));
            EXPECT_EQ(cpu.instructions() - count, before + 3) << "up to the second pass of b .";
            uint32_t want = std::rotr(at + 12, static_cast<int>(c.rotate));
            EXPECT_EQ(c.reg >= 0 ? cpu.reg(c.reg) : fw.board.read32(kData + 4 * c.word), want);
            if (c.rotate) {
                EXPECT_EQ((cpu.cpsr() >> 29) & 1, want >> 31) << "the shifter's carry out";
            }
            EXPECT_EQ(cpu.reg(3), before);
            EXPECT_EQ(cpu.reg(5), 1u);
        }
}

}  // namespace
}  // namespace vboard::test
