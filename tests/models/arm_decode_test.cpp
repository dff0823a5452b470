// The shape of a load or store, read from its word alone, against the full
// decode: the same kind of access, the same size, and the same addresses
// with only the registers the shape names (every other one scrambled).
#include <gtest/gtest.h>

#include <ostream>
#include <random>

#include "arm_decode.h"

namespace vboard {

// Found by gtest beside the type; a failed comparison shows the fields.
static void PrintTo(const MemoryAccess& a, std::ostream* os) {
    *os << std::boolalpha << "{executes " << a.executes << ", load " << a.load << ", store " << a.store
        << ", multiple " << a.multiple << std::hex << ", first 0x" << a.first << ", bytes 0x" << a.bytes << std::dec
        << ", writeback " << a.writeback << std::hex << ", base_after 0x" << a.base_after << std::dec << "}";
}

namespace {

// The registers of `regs` that `needs` names, and noise in all the others.
void scramble(uint32_t regs[16], uint32_t needs, std::mt19937& rng) {
    for (int n = 0; n < 15; ++n)
        if (!(needs & (1u << n))) regs[n] = rng();
    if (!(needs & AccessShape::kNeedsCpsr)) regs[15] = rng();
}

void expect_shape_agrees(const AccessShape& shape, const MemoryAccess& a, uint32_t insn) {
    SCOPED_TRACE(testing::Message() << std::hex << insn);
    if (!a.executes && !a.multiple && !a.load && !a.store) return;  // its condition failed
    EXPECT_EQ(shape.load, a.load);
    EXPECT_EQ(shape.store, a.store);
    EXPECT_EQ(shape.multiple, a.multiple);
    EXPECT_EQ(shape.bytes, a.multiple ? 4u : a.bytes);
}

TEST(AccessShape, NamesEveryRegisterTheDecodeUses) {
    std::mt19937 rng(7);
    // The encoding spaces of the loads and stores, with random fields.
    constexpr uint32_t kArmSpaces[][2] = {
        {0x0E000000, 0x04000000},  // LDR/STR(B), immediate offset
        {0x0E000010, 0x06000000},  // LDR/STR(B), register offset
        {0x0E000090, 0x00000090},  // halfwords, signed bytes, SWP, multiplies
        {0x0E000000, 0x08000000},  // LDM/STM
    };
    for (const auto& space : kArmSpaces)
        for (int i = 0; i < 4000; ++i) {
            uint32_t insn = (rng() & ~space[0]) | space[1];
            if (i % 2) insn = (insn & 0x0FFFFFFF) | 0xE0000000;  // half of them always run
            uint32_t regs[16];
            for (uint32_t& r : regs) r = rng();
            AccessShape shape = arm_access_shape(insn);
            MemoryAccess full = decode_arm(insn, 0x0C100000, regs, regs[15]);
            if (!shape.accesses()) {
                EXPECT_FALSE(full.load || full.store) << std::hex << insn;
                continue;
            }
            expect_shape_agrees(shape, full, insn);
            scramble(regs, shape.needs, rng);
            EXPECT_EQ(decode_arm(insn, 0x0C100000, regs, regs[15]), full) << std::hex << insn;
        }
    for (int i = 0; i < 20000; ++i) {
        auto insn = static_cast<uint16_t>(rng());
        uint32_t regs[16];
        for (uint32_t& r : regs) r = rng();
        AccessShape shape = thumb_access_shape(insn);
        MemoryAccess full = decode_thumb(insn, 0x0C100002, regs);
        EXPECT_EQ(shape.accesses(), full.load || full.store) << std::hex << insn;
        if (!shape.accesses()) continue;
        expect_shape_agrees(shape, full, insn);
        scramble(regs, shape.needs, rng);
        EXPECT_EQ(decode_thumb(insn, 0x0C100002, regs), full) << std::hex << insn;
    }
}

TEST(ArmClass, WhatAnInstructionMayDoBeyondItsRegisters) {
    struct Case {
        uint32_t insn;
        ArmClass kind;
        bool writes_pc, restores_cpsr, user_bank;
    };
    constexpr Case kCases[] = {
        {0xE5912000, ArmClass::Load, false, false, false},            // ldr r2, [r1]
        {0xE59FF004, ArmClass::Load, true, false, false},             // ldr pc, [pc, #4]
        {0xE5810000, ArmClass::Store, false, false, false},           // str r0, [r1]
        {0xE1C100B0, ArmClass::Store, false, false, false},           // strh r0, [r1]
        {0xE1D100B0, ArmClass::Load, false, false, false},            // ldrh r0, [r1]
        {0xE1012090, ArmClass::Swap, false, false, false},            // swp r2, r0, [r1]
        {0xE92D4010, ArmClass::Store, false, false, false},           // push {r4, lr}
        {0xE8BD8010, ArmClass::Load, true, false, false},             // pop {r4, pc}
        {0xE8FD8000, ArmClass::Load, true, true, false},              // ldm sp!, {pc}^
        {0xE8DD0003, ArmClass::Load, false, false, true},             // ldm sp, {r0, r1}^
        {0xE1A0F00E, ArmClass::DataProcessing, true, false, false},   // mov pc, lr
        {0xE25EF004, ArmClass::DataProcessing, true, true, false},    // subs pc, lr, #4
        {0xE3520000, ArmClass::DataProcessing, false, false, false},  // cmp r2, #0
        {0xE1400000, ArmClass::Other, false, false, false},           // cmp r0, r0 without S: not an instruction
        {0xE0010392, ArmClass::DataProcessing, false, false, false},  // mul r1, r2, r3
        {0xE10F0000, ArmClass::DataProcessing, false, false, false},  // mrs r0, cpsr
        {0xE121F000, ArmClass::Msr, false, false, false},             // msr cpsr_c, r0
        {0xE169F000, ArmClass::Msr, false, false, false},             // msr spsr_cf, r0
        {0xE12FFF1E, ArmClass::BranchExchange, true, false, false},   // bx lr
        {0x0AFFFFFC, ArmClass::Branch, true, false, false},           // beq .-8
        {0xEF000000, ArmClass::Swi, false, false, false},             // swi 0
        {0xEE010F10, ArmClass::Other, false, false, false},           // mcr p15, 0, r0, c1, c0, 0
        {0xF5912000, ArmClass::Other, false, false, false},           // the never condition
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.insn);
        ArmInstruction i = classify_arm(c.insn, 0x0C100010);
        EXPECT_EQ(i.kind, c.kind);
        EXPECT_EQ(i.writes_pc, c.writes_pc);
        EXPECT_EQ(i.restores_cpsr, c.restores_cpsr);
        EXPECT_EQ(i.user_bank, c.user_bank);
    }
    EXPECT_EQ(classify_arm(0x0AFFFFFC, 0x0C100010).target, 0x0C100008u);
    EXPECT_EQ(classify_arm(0xEB000001, 0x0C100010).target, 0x0C10001Cu);  // bl
}

}  // namespace
}  // namespace vboard
