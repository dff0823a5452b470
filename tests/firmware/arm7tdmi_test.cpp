// Instructions whose result on the ARM7TDMI differs from a later ARM core's:
// each must give the ARM7TDMI's, wherever it falls in a translated block.
#include <bit>
#include <string>
#include <string_view>
#include <vector>

#include "firmware.h"
#include "halter.h"

namespace vboard::test {
namespace {

// Each case has code of its own.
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
                                     hex32(uint32_t(from)) + " to " + hex32(uint32_t(to)) +
                                     (thumb ? " thumb" : " arm"));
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
                        uint32_t lr = insn.lr == Lr::Plus4      ? target + 4
                                      : insn.lr == Lr::Minus1   ? target - 1
                                      : insn.lr == Lr::Negated  ? 0 - target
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
// and every instruction counted once; the same single-stepped.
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
        {"add r1, r0, pc, lsl r0", 0xE080101F, 0, 1, 0, 0}, {"add r1, pc, r0, lsl r0", 0xE08F1010, 0, 1, 0, 0},
        {"rors r1, pc, r0", 0xE1B0107F, 8, 1, 0, 8},        {"stmia r2, {r0, pc}", 0xE8828001, 0, -1, 1, 0},
        {"str pc, [r2]", 0xE582F000, 0, -1, 0, 0},
    };
    Firmware fw;
    fw.boot();
    Cpu& cpu = fw.board.cpu();
    uint32_t code = kCode;
    for (bool stepped : {false, true})
        for (const auto& c : kCases)
            for (unsigned before : {0u, 1u, 3u}) {
                SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(before) +
                             (stepped ? ", single steps" : ""));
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
                cpu.set_single_step(stepped);
                ASSERT_TRUE(fw.board.run_to(at + 8, from_us(50)));
                cpu.set_single_step(false);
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

// A breakpoint on such an instruction stops before it, after the work before
// it in its block; going on from there gives the ARM7TDMI's result.
TEST(PcAsOperand, ABreakpointOnTheInstructionStopsBeforeIt) {
    constexpr uint32_t kData = 0x0C602000;
    static const struct {
        const char* name;
        uint32_t instruction;
        bool stores;  // else it writes r1
    } kCases[] = {
        {"str pc, [r2]", 0xE582F000, true},
        {"add r1, r0, pc, lsl r0", 0xE080101F, false},
    };
    Firmware fw;
    fw.boot();
    Halter halter;
    fw.board.attach_debugger(&halter);
    Cpu& cpu = fw.board.cpu();
    uint32_t code = kCode + 0x8000;
    for (const auto& c : kCases)
        for (bool after_work : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (after_work ? " after work" : ""));
            uint32_t start = code, at = code + (after_work ? 4 : 0);
            code += 2 * kCodeSize;
            // [add r3, r3, #1]; the instruction; b .
            if (after_work) fw.board.write32(start, 0xE2833001);
            fw.board.write32(at, c.instruction);
            fw.board.write32(at + 4, kSelf);
            fw.board.write32(kData, 0);
            cpu.set_cpsr(with_mode(kCpsrI | kCpsrF, Mode::Svc));
            cpu.set_reg(0, 0);
            cpu.set_reg(1, 0);
            cpu.set_reg(2, kData);
            cpu.set_reg(3, 0);
            cpu.set_pc(start);
            cpu.add_breakpoint(at);
            uint64_t count = cpu.instructions();
            halter.halted = false;
            fw.board.run_for(from_us(50), [&] { return halter.halted; });
            ASSERT_TRUE(halter.halted);
            EXPECT_EQ(halter.stops.back(), Cpu::Exit::Breakpoint);
            EXPECT_EQ(cpu.pc(), at);
            EXPECT_EQ(cpu.instructions() - count, after_work ? 1u : 0u);
            EXPECT_EQ(cpu.reg(3), after_work ? 1u : 0u);
            EXPECT_EQ(c.stores ? fw.board.read32(kData) : cpu.reg(1), 0u) << "it has not run";
            cpu.remove_breakpoint(at);
            halter.halted = false;
            fw.board.run_for(from_us(10));
            EXPECT_EQ(c.stores ? fw.board.read32(kData) : cpu.reg(1), at + 12);
        }
    fw.board.attach_debugger(nullptr);
}

// Unaligned loads and stores of memory, as the ARM7TDMI's bus does them: a
// word load rotated so that the addressed byte is the lowest, a half-word
// load at an odd address the aligned half-word rotated by 8 (LDRSH: the byte
// sign-extended), stores to the aligned word or half-word. In ARM and Thumb, first in a block and after other work,
// with the rest of the block run once; each reported as the firmware's mistake.
TEST(UnalignedAccess, GoesToTheAlignedWordAsOnTheArm7tdmi) {
    constexpr uint32_t kData = 0x0C690000, kWord0 = 0x11223344, kWord1 = 0x8899AABB, kValue = 0xCAFEF00D;
    constexpr uint32_t kUnchanged = 0x5A5A5A5A;  // r1 where nothing loads
    static const struct {
        const char* name;
        bool thumb;
        uint32_t instruction;
        uint32_t base;  // r2, from kData
        uint32_t r1, word0;
        uint32_t r2_after;  // from kData
        const char* access;  // as reported
        uint32_t at;         // the address reported, from kData
    } kCases[] = {
        {"ldr r1, [r2, #1]", false, 0xE5921001, 0, 0x44112233, kWord0, 0, "4-byte read", 1},
        {"ldr r1, [r2, #2]", false, 0xE5921002, 0, 0x33441122, kWord0, 0, "4-byte read", 2},
        {"ldr r1, [r2, #3]", false, 0xE5921003, 0, 0x22334411, kWord0, 0, "4-byte read", 3},
        {"ldr r1, [r2], #4", false, 0xE4921004, 1, 0x44112233, kWord0, 5, "4-byte read", 1},
        {"ldrh r1, [r2, #1]", false, 0xE1D210B1, 0, 0x44000033, kWord0, 0, "2-byte read", 1},
        {"ldrh r1, [r2, #3]", false, 0xE1D210B3, 0, 0x22000011, kWord0, 0, "2-byte read", 3},
        {"ldrsh r1, [r2, #5]", false, 0xE1D210F5, 0, 0xFFFFFFAA, kWord0, 0, "2-byte read", 5},
        {"str r0, [r2, #1]", false, 0xE5820001, 0, kUnchanged, kValue, 0, "4-byte write", 1},
        {"strh r0, [r2, #1]", false, 0xE1C200B1, 0, kUnchanged, 0x1122F00D, 0, "2-byte write", 1},
        {"thumb ldr r1, [r2, #0]", true, 0x6811, 1, 0x44112233, kWord0, 1, "4-byte read", 1},
        {"thumb ldrh r1, [r2, #0]", true, 0x8811, 1, 0x44000033, kWord0, 1, "2-byte read", 1},
        {"thumb str r0, [r2, #0]", true, 0x6010, 2, kUnchanged, kValue, 2, "4-byte write", 2},
        {"thumb ldrsh r1, [r2, r4]", true, 0x5F11, 5, 0xFFFFFFAA, kWord0, 5, "2-byte read", 5},
    };
    Firmware fw;
    fw.boot();
    Cpu& cpu = fw.board.cpu();
    uint32_t code = kCode;
    for (const auto& c : kCases)
        for (bool after_work : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (after_work ? " after work" : ""));
            uint32_t start = code, self;
            code += 2 * kCodeSize;
            if (c.thumb) {
                // add r7, pc, #1; bx r7; then Thumb: [adds r3, #1]; the access; movs r5, #1; b .
                fw.board.write32(start, 0xE28F7001);
                fw.board.write32(start + 4, 0xE12FFF17);
                std::vector<uint16_t> halves = {uint16_t(c.instruction), 0x2501, 0xE7FE};
                if (after_work) halves.insert(halves.begin(), 0x3301);
                for (size_t i = 0; i < halves.size(); ++i) fw.write16(start + 8 + 2 * uint32_t(i), halves[i]);
                self = start + 8 + 2 * uint32_t(halves.size() - 1);
            } else {
                // [add r3, r3, #1]; the access; mov r5, #1; b .
                std::vector<uint32_t> words = {c.instruction, 0xE3A05001, kSelf};
                if (after_work) words.insert(words.begin(), 0xE2833001);
                for (size_t i = 0; i < words.size(); ++i) fw.board.write32(start + 4 * uint32_t(i), words[i]);
                self = start + 4 * uint32_t(words.size() - 1);
            }
            fw.board.write32(kData, kWord0);
            fw.board.write32(kData + 4, kWord1);
            cpu.set_cpsr(with_mode(kCpsrI | kCpsrF, Mode::Svc));
            cpu.set_reg(0, kValue);
            cpu.set_reg(1, kUnchanged);
            cpu.set_reg(2, kData + c.base);
            cpu.set_reg(3, 0);
            cpu.set_reg(4, 0);
            cpu.set_reg(5, 0);
            cpu.set_pc(start);
            ASSERT_TRUE(fw.board.run_to(self, from_us(50)));
            EXPECT_EQ(cpu.reg(1), c.r1);
            EXPECT_EQ(fw.board.read32(kData), c.word0);
            EXPECT_EQ(fw.board.read32(kData + 4), kWord1) << "the next word stays";
            EXPECT_EQ(cpu.reg(2), kData + c.r2_after);
            EXPECT_EQ(cpu.reg(5), 1u) << "the rest of the block ran";
            EXPECT_EQ(cpu.reg(3), after_work ? 1u : 0u) << "the work before ran once";
            // A report held back as a repeat comes out as its count.
            fw.board.reporter().flush();
            bool write = std::string_view(c.access).ends_with("write");
            EXPECT_TRUE(fw.expect_report("unaligned " + std::string(c.access) + " at " + hex32(kData + c.at) +
                                         ": the ARM7TDMI " +
                                         (write ? "drops the low address bits" : "rotates the word it reads")));
        }
}

}  // namespace
}  // namespace vboard::test
