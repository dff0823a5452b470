/*
 * Predicts what an ARM or Thumb instruction does to memory, and for ARM also to the PC, without
 * running it. decode_arm and decode_thumb combine the instruction with register values and build
 * addresses through single and block. The two access-shape functions work from the instruction
 * word alone and name the registers such a decode depends on; they test the same encoding patterns
 * as the decoders, so a change to one belongs in the other. classify_arm sorts by kind and by
 * effect on the PC. Words that match no pattern give a default result.
 */
#include "arm_decode.h"

#include <bit>

namespace vboard {
namespace {

// The PC comes separately because an instruction reads it ahead of its own address; regs[15] is
// not used.
uint32_t reg_value(const uint32_t regs[16], unsigned n, uint32_t pc) { return n == 15 ? pc : regs[n]; }

// The shifted register operand of a load or store (shift by an immediate).
uint32_t shifted(uint32_t insn, const uint32_t regs[16], uint32_t pc, uint32_t cpsr) {
    // The carry, CPSR bit 29, affects the address only for RRX, which shifts it in at the top.
    return shift_by_immediate(insn, reg_value(regs, insn & 0xF, pc), (cpsr >> 29) & 1).value;
}

// Pre-indexing accesses the moved address and keeps it only with writeback. Post-indexing accesses
// the old base and always writes back: base 0x1000 with offset 4 accesses 0x1000 and leaves
// 0x1004.
MemoryAccess single(uint32_t base, uint32_t offset, bool pre, bool up, bool writeback, unsigned rn, unsigned size) {
    MemoryAccess a;
    a.executes = true;
    uint32_t moved = up ? base + offset : base - offset;
    a.first = pre ? moved : base;
    a.bytes = size;
    if (!pre || writeback) {
        a.writeback = static_cast<int>(rn);
        a.base_after = moved;
    }
    return a;
}

// first is the lowest address touched, whichever way the base moves. For three registers and base
// 0x1000 it is 0x1000 (increment after), 0x1004 (increment before), 0xFF8 (decrement after) or
// 0xFF4 (decrement before).
MemoryAccess block(uint32_t base, unsigned count, bool pre, bool up, bool writeback, unsigned rn) {
    MemoryAccess a;
    // An empty register list counts as no access; a writeback then leaves the base as it was.
    a.executes = count > 0;
    a.multiple = true;
    a.bytes = 4 * count;
    a.first = up ? base + (pre ? 4 : 0) : base - a.bytes + (pre ? 0 : 4);
    if (writeback) {
        a.writeback = static_cast<int>(rn);
        a.base_after = up ? base + a.bytes : base - a.bytes;
    }
    return a;
}

}  // namespace

// The carry out is the last bit shifted out: 0x10000001 with LSL #4 gives 0x10 and carry 1. An
// amount of 0 is a code of its own for each type, and taking it first also keeps the C++ shifts
// below 32.
Shifted shift_by_immediate(uint32_t insn, uint32_t rm, bool carry) {
    unsigned amount = (insn >> 7) & 0x1F;
    switch ((insn >> 5) & 3) {
        case 0:
            if (amount == 0) return {rm, carry};
            return {rm << amount, ((rm >> (32 - amount)) & 1) != 0};
        case 1:
            if (amount == 0) return {0, (rm >> 31) != 0};  // LSR #32
            return {rm >> amount, ((rm >> (amount - 1)) & 1) != 0};
        case 2:
            if (amount == 0) return {(rm >> 31) ? 0xFFFFFFFFu : 0u, (rm >> 31) != 0};  // ASR #32
            return {static_cast<uint32_t>(static_cast<int32_t>(rm) >> amount), ((rm >> (amount - 1)) & 1) != 0};
        default:
            // The old carry enters at bit 31 and bit 0 leaves: 3 with carry set becomes
            // 0x80000001, carry 1.
            if (amount == 0) return {(carry ? 1u << 31 : 0) | (rm >> 1), (rm & 1) != 0};  // RRX
            return {std::rotr(rm, static_cast<int>(amount)), ((rm >> (amount - 1)) & 1) != 0};
    }
}

bool condition_holds(uint32_t cond, uint32_t cpsr) {
    bool n = cpsr >> 31 & 1, z = cpsr >> 30 & 1, c = cpsr >> 29 & 1, v = cpsr >> 28 & 1;
    switch (cond & 0xF) {
        case 0x0: return z;
        case 0x1: return !z;
        case 0x2: return c;
        case 0x3: return !c;
        case 0x4: return n;
        case 0x5: return !n;
        case 0x6: return v;
        case 0x7: return !v;
        case 0x8: return c && !z;
        case 0x9: return !c || z;
        case 0xA: return n == v;
        // V says that the result's sign is wrong through overflow, so N equal to V means greater
        // or equal as signed numbers.
        case 0xB: return n != v;
        case 0xC: return !z && n == v;
        case 0xD: return z || n != v;
        case 0xE: return true;
        default: return false;  // 0xF: never, on ARMv4
    }
}

// Needs the registers as they are before the instruction runs, since the base may be written back
// or loaded over. A failed condition gives an empty result.
MemoryAccess decode_arm(uint32_t insn, uint32_t address, const uint32_t regs[16], uint32_t cpsr) {
    if (!condition_holds(insn >> 28, cpsr)) return {};
    uint32_t pc = address + 8;
    unsigned rn = (insn >> 16) & 0xF;
    uint32_t base = reg_value(regs, rn, pc);
    // These bits have the same places in single, half-word and block transfers, so they are read
    // once for all.
    bool pre = insn >> 24 & 1, up = insn >> 23 & 1, wb = insn >> 21 & 1, load = insn >> 20 & 1;
    MemoryAccess a;
    if ((insn & 0x0C000000) == 0x04000000) {  // LDR, STR, LDRB, STRB
        bool reg_offset = insn >> 25 & 1;
        if (reg_offset && (insn & 0x10)) return {};  // undefined
        uint32_t offset = reg_offset ? shifted(insn, regs, pc, cpsr) : insn & 0xFFF;
        a = single(base, offset, pre, up, wb, rn, (insn >> 22 & 1) ? 1 : 4);
    } else if ((insn & 0x0FB00FF0) == 0x01000090) {  // SWP, SWPB
        a.executes = true;
        a.load = a.store = true;
        a.first = base;
        a.bytes = (insn >> 22 & 1) ? 1 : 4;
        // Returns early because the common ending sets load and store as opposites, and a swap is
        // both.
        return a;
    } else if ((insn & 0x0E000090) == 0x00000090 && (insn & 0x60)) {  // LDRH, STRH, LDRSB, LDRSH
        // With bit 22 set the offset is an immediate split into two nibbles: 0xA in bits 11..8 and
        // 0x4 in bits 3..0 make 0xA4. Otherwise it is a plain register without a shift.
        uint32_t offset = (insn >> 22 & 1) ? ((insn >> 4) & 0xF0) | (insn & 0xF) : reg_value(regs, insn & 0xF, pc);
        a = single(base, offset, pre, up, wb, rn, ((insn >> 5) & 3) == 2 ? 1 : 2);
    } else if ((insn & 0x0E000000) == 0x08000000) {  // LDM, STM
        a = block(base, static_cast<unsigned>(std::popcount(insn & 0xFFFF)), pre, up, wb, rn);
    } else {
        return {};
    }
    a.load = load;
    a.store = !load;
    return a;
}

AccessShape arm_access_shape(uint32_t insn) {
    uint32_t cond = insn >> 28;
    if (cond == 0xF) return {};
    AccessShape a;
    auto need = [&](unsigned n) {
        // The PC follows from the instruction's address, so it is not asked for.
        if (n != 15) a.needs |= 1u << n;
    };
    bool load = insn >> 20 & 1;
    if ((insn & 0x0C000000) == 0x04000000) {  // LDR, STR, LDRB, STRB
        bool reg_offset = insn >> 25 & 1;
        if (reg_offset && (insn & 0x10)) return {};  // undefined
        a.bytes = (insn >> 22 & 1) ? 1 : 4;
        if (reg_offset) {
            need(insn & 0xF);
            // An immediate rotate by 0 means RRX, the one shift here whose value depends on the
            // carry.
            if (((insn >> 5) & 3) == 3 && ((insn >> 7) & 0x1F) == 0) a.needs |= AccessShape::kNeedsCpsr;  // RRX
        }
    } else if ((insn & 0x0FB00FF0) == 0x01000090) {  // SWP, SWPB
        load = true;
        a.store = true;
        a.bytes = (insn >> 22 & 1) ? 1 : 4;
    } else if ((insn & 0x0E000090) == 0x00000090 && (insn & 0x60)) {  // LDRH, STRH, LDRSB, LDRSH
        if (!(insn >> 22 & 1)) need(insn & 0xF);
        a.bytes = ((insn >> 5) & 3) == 2 ? 1 : 2;
    } else if ((insn & 0x0E000000) == 0x08000000) {  // LDM, STM
        a.multiple = true;
        // The size of one register, not of the whole transfer as in block.
        a.bytes = 4;
    } else {
        return {};
    }
    need((insn >> 16) & 0xF);
    // Any condition but "always" needs the flags to tell whether the access happens.
    if (cond != 0xE) a.needs |= AccessShape::kNeedsCpsr;
    a.load = load;
    // Keeps the store already set for a swap, which is marked as a load too.
    a.store = a.store || !load;
    return a;
}

AccessShape thumb_access_shape(uint16_t insn) {
    AccessShape a;
    unsigned rb = (insn >> 3) & 7;
    // Bit 11 is the load bit in most of these formats; the PC-relative and register-offset ones
    // overwrite it below.
    bool load = insn >> 11 & 1;
    a.bytes = 4;
    if ((insn & 0xF800) == 0x4800) {  // LDR Rd, [PC, #imm8*4]
        load = true;
    } else if ((insn & 0xF000) == 0x5000) {  // register offset
        static constexpr uint8_t kSize[8] = {4, 2, 1, 1, 4, 2, 1, 2};
        unsigned op = (insn >> 9) & 7;  // STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
        a.needs = 1u << rb | 1u << ((insn >> 6) & 7);
        a.bytes = kSize[op];
        load = op >= 3;
    } else if ((insn & 0xE000) == 0x6000) {  // LDR/STR(B) Rd, [Rb, #imm5]
        a.needs = 1u << rb;
        a.bytes = (insn >> 12 & 1) ? 1 : 4;
    } else if ((insn & 0xF000) == 0x8000) {  // LDRH/STRH Rd, [Rb, #imm5*2]
        a.needs = 1u << rb;
        a.bytes = 2;
    } else if ((insn & 0xF000) == 0x9000) {  // [SP, #imm8*4]
        a.needs = 1u << 13;
    } else if ((insn & 0xF600) == 0xB400) {  // PUSH, POP
        a.needs = 1u << 13;
        a.multiple = true;
    } else if ((insn & 0xF000) == 0xC000) {  // LDMIA/STMIA Rb!, {rlist}
        a.needs = 1u << ((insn >> 8) & 7);
        a.multiple = true;
    } else {
        return {};
    }
    a.load = load;
    a.store = !load;
    return a;
}

// The condition is not evaluated, so writes_pc means that the instruction writes the PC if it
// executes.
ArmInstruction classify_arm(uint32_t insn, uint32_t address) {
    ArmInstruction i;
    if (insn >> 28 == 0xF) return i;
    unsigned rd = (insn >> 12) & 0xF;
    bool s = insn >> 20 & 1;
    // Bits 27..25 pick the group. Group 0 mixes several kinds, so its narrow patterns are tested
    // before the general data-processing case.
    switch ((insn >> 25) & 7) {
        case 0:
            if ((insn & 0x0FB00FF0) == 0x01000090) {
                i.kind = ArmClass::Swap;
                return i;
            }
            // Must come before the MSR test below, whose pattern BX also matches.
            if ((insn & 0x0FFFFFF0) == 0x012FFF10) {
                i.kind = ArmClass::BranchExchange;
                i.writes_pc = true;
                return i;
            }
            if ((insn & 0x0E000090) == 0x00000090 && (insn & 0x60)) {  // LDRH, STRH, LDRSB, LDRSH
                i.kind = s ? ArmClass::Load : ArmClass::Store;
                i.writes_pc = s && rd == 15;
                return i;
            }
            if ((insn & 0x0E000090) == 0x00000090) {  // MUL, MLA and the long ones; the rest is undefined
                if ((insn & 0x0FC000F0) == 0x00000090 || (insn & 0x0F8000F0) == 0x00800090)
                    i.kind = ArmClass::DataProcessing;
                return i;
            }
            [[fallthrough]];
        case 1: {
            uint32_t op = (insn >> 21) & 0xF;
            bool compare = op >= 8 && op <= 11;
            // A compare without S would have no effect, so these encodings carry the status
            // register moves instead.
            if (compare && !s) {                          // MRS, MSR
                if ((insn & 0x0DB0F000) == 0x0120F000) {  // to CPSR or SPSR
                    i.kind = ArmClass::Msr;
                } else if ((insn & 0x0FBF0FFF) == 0x010F0000) {
                    i.kind = ArmClass::DataProcessing;
                }
                return i;
            }
            i.kind = ArmClass::DataProcessing;
            i.writes_pc = !compare && rd == 15;
            // With S and the PC as destination, the SPSR is copied to the CPSR, as in a return
            // from an exception.
            i.restores_cpsr = i.writes_pc && s;
            return i;
        }
        case 2:
        case 3:
            if ((insn >> 25 & 1) && (insn & 0x10)) return i;  // undefined
            i.kind = s ? ArmClass::Load : ArmClass::Store;
            i.writes_pc = s && rd == 15;
            return i;
        case 4: {
            bool with_pc = insn >> 15 & 1, caret = insn >> 22 & 1;
            i.kind = s ? ArmClass::Load : ArmClass::Store;
            i.writes_pc = s && with_pc;
            i.restores_cpsr = caret && i.writes_pc;
            // The caret bit restores the CPSR when a load includes the PC; otherwise it selects
            // the user-mode registers.
            i.user_bank = caret && !i.writes_pc;
            return i;
        }
        case 5:
            i.kind = ArmClass::Branch;
            i.writes_pc = true;
            // Shifting left by 8 brings the offset's sign to bit 31, and the arithmetic shift
            // right by 6 leaves it times four. 0xEAFFFFFE at 0x1000 gives -8, so the target is
            // 0x1000 itself.
            i.target = address + 8 + static_cast<uint32_t>(static_cast<int32_t>(insn << 8) >> 6);
            return i;
        case 7:
            if ((insn >> 24 & 0xF) == 0xF) i.kind = ArmClass::Swi;
            return i;
        default: return i;  // coprocessor transfers
    }
}

// Thumb loads and stores have no condition, so none is checked. The single transfers pass a
// finished address with offset 0 and no writeback.
MemoryAccess decode_thumb(uint16_t insn, uint32_t address, const uint32_t regs[16]) {
    auto r = [&](unsigned n) { return regs[n & 7]; };
    unsigned rb = (insn >> 3) & 7;
    MemoryAccess a;
    bool load = false;
    if ((insn & 0xF800) == 0x4800) {  // LDR Rd, [PC, #imm8*4]
        // The PC reads as the address + 4, rounded down to a word: at 0x1002 with an immediate of
        // 1 the load is from 0x1008.
        a = single(((address + 4) & ~3u) + ((insn & 0xFF) << 2), 0, true, true, false, 15, 4);
        load = true;
    } else if ((insn & 0xF000) == 0x5000) {  // register offset
        unsigned op = (insn >> 9) & 7;       // STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
        static constexpr unsigned kSize[8] = {4, 2, 1, 1, 4, 2, 1, 2};
        a = single(r(rb) + r(insn >> 6), 0, true, true, false, rb, kSize[op]);
        load = op >= 3;
    } else if ((insn & 0xE000) == 0x6000) {  // LDR/STR(B) Rd, [Rb, #imm5]
        bool byte = insn >> 12 & 1;
        // The immediate counts units of the access size, so 3 means 3 bytes for LDRB but 12 for
        // LDR.
        a = single(r(rb) + (((insn >> 6) & 0x1F) << (byte ? 0 : 2)), 0, true, true, false, rb, byte ? 1 : 4);
        load = insn >> 11 & 1;
    } else if ((insn & 0xF000) == 0x8000) {  // LDRH/STRH Rd, [Rb, #imm5*2]
        a = single(r(rb) + (((insn >> 6) & 0x1F) << 1), 0, true, true, false, rb, 2);
        load = insn >> 11 & 1;
    } else if ((insn & 0xF000) == 0x9000) {  // LDR/STR Rd, [SP, #imm8*4]
        a = single(regs[13] + ((insn & 0xFF) << 2), 0, true, true, false, 13, 4);
        load = insn >> 11 & 1;
    } else if ((insn & 0xF600) == 0xB400) {  // PUSH {rlist, LR}, POP {rlist, PC}
        load = insn >> 11 & 1;
        // Bit 8 stands for LR or PC and counts as one more register: PUSH {r4, LR} with SP at
        // 0x1000 writes 8 bytes from 0xFF8.
        unsigned count = static_cast<unsigned>(std::popcount(insn & 0x1FFu));
        // PUSH decrements before and POP increments after, so the load bit settles both
        // directions.
        a = block(regs[13], count, !load, load, true, 13);
    } else if ((insn & 0xF000) == 0xC000) {  // LDMIA/STMIA Rb!, {rlist}
        load = insn >> 11 & 1;
        unsigned rl = (insn >> 8) & 7;
        a = block(r(rl), static_cast<unsigned>(std::popcount(insn & 0xFFu)), false, true, true, rl);
    } else {
        return {};
    }
    a.load = load;
    a.store = !load;
    return a;
}

}  // namespace vboard
