/*
 * Recognises ARM instructions that need a corrected result and computes the results that are
 * evaluated here. fixup_for sorts an instruction word; those it marks DataProcessing go to
 * evaluate_data_processing, which returns the value and flags for the caller to apply.
 * single_transfer and unaligned_load form a second pair: the size and sign found by the first
 * decide how the second builds a register value from an aligned word. No state is kept between
 * calls.
 */
#include "arm7tdmi_fixups.h"

#include <bit>

#include "arm_decode.h"

namespace vboard {
namespace {

// The masks sit at the flags' places in the CPSR, so flags can be tested and combined without
// shifting.
constexpr uint32_t kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;

bool is_data_processing(uint32_t insn) {
    if ((insn & 0x0C000000) != 0) return false;
    bool immediate = insn >> 25 & 1;
    // A shift by register has bit 4 set and bit 7 clear, so both set means another kind of
    // instruction.
    if (!immediate && (insn & 0x90) == 0x90) return false;  // multiplies, swaps, half-word transfers
    // Opcodes 8 to 11 are the compares; the top two opcode bits are 10 for these four alone.
    bool compare = ((insn >> 23) & 3) == 2;
    bool s = insn >> 20 & 1;
    return !compare || s;  // without S: MRS, MSR, BX
}

// The second operand and the shifter's carry out. A register-specified shift
// takes an extra cycle in which the PC has moved on: it reads as + 12.
Shifted operand2(uint32_t insn, const uint32_t regs[15], uint32_t pc, bool carry) {
    if (insn >> 25 & 1) {
        // The 4-bit field counts steps of two: low bits 0x4FF rotate 0xFF right by 8, giving
        // 0xFF000000 and a carry of 1. Without rotation the old carry passes through.
        unsigned rotate = 2 * ((insn >> 8) & 0xF);
        uint32_t v = std::rotr(insn & 0xFFu, static_cast<int>(rotate));
        return {v, rotate ? (v >> 31) != 0 : carry};
    }
    unsigned rm_n = insn & 0xF;
    uint32_t rm = rm_n == 15 ? pc : regs[rm_n];
    unsigned type = (insn >> 5) & 3;
    if (insn & 0x10) {
        unsigned rs_n = (insn >> 8) & 0xF;
        // Only the low byte of the register counts, so 0x100 is a shift by 0.
        unsigned amount = (rs_n == 15 ? pc : regs[rs_n]) & 0xFF;
        // A register amount of 0 changes neither value nor carry, unlike an immediate 0, which has
        // special meanings. Leaving here also keeps the shifts by 32 - amount and amount - 1 below
        // in range.
        if (amount == 0) return {rm, carry};
        switch (type) {
            case 0:
                if (amount < 32) return {rm << amount, ((rm >> (32 - amount)) & 1) != 0};
                // C++ does not define shifts by 32 or more, so they are spelled out. At exactly 32
                // the last bit shifted out is bit 0; beyond that the carry is 0 too.
                return {0, amount == 32 && (rm & 1)};
            case 1:
                if (amount < 32) return {rm >> amount, ((rm >> (amount - 1)) & 1) != 0};
                return {0, amount == 32 && (rm >> 31)};
            case 2:
                if (amount < 32)
                    return {static_cast<uint32_t>(static_cast<int32_t>(rm) >> amount), ((rm >> (amount - 1)) & 1) != 0};
                // From 32 on, the sign bit fills the whole value and the carry.
                return {(rm >> 31) ? 0xFFFFFFFFu : 0u, (rm >> 31) != 0};
            default: {
                // Rotation repeats every 32, so 40 acts as 8. A non-zero multiple of 32 keeps the
                // value but still sets the carry from bit 31.
                unsigned r = amount & 31;
                if (r == 0) return {rm, (rm >> 31) != 0};
                return {std::rotr(rm, static_cast<int>(r)), ((rm >> (r - 1)) & 1) != 0};
            }
        }
    }
    return shift_by_immediate(insn, rm, carry);
}

struct Sum {
    uint32_t value;
    bool carry, overflow;
};

// Subtraction comes in as a + ~b + 1, so a set carry means no borrow: 5 - 3 is 5 + 0xFFFFFFFC + 1
// = 0x100000002, value 2 with carry. Overflow means that both operands had one sign and the result
// has the other.
Sum add_with_carry(uint32_t a, uint32_t b, bool carry) {
    uint64_t wide = uint64_t(a) + b + (carry ? 1 : 0);
    auto v = static_cast<uint32_t>(wide);
    return {v, (wide >> 32) != 0, ((~(a ^ b) & (a ^ v)) >> 31) != 0};
}

}  // namespace

// Takes an ARM word, not a Thumb one, and judges the encoding alone; whether the condition holds
// is settled later.
Fixup fixup_for(uint32_t insn) {
    if ((insn >> 28) == 0xF) return Fixup::None;
    unsigned rd = (insn >> 12) & 0xF;
    if (is_data_processing(insn)) {
        bool register_shift = !(insn >> 25 & 1) && (insn & 0x10);
        unsigned op = (insn >> 21) & 0xF;
        bool uses_rn = op != 13 && op != 15;  // MOV and MVN have none
        if (register_shift && ((insn & 0xF) == 15 || (uses_rn && ((insn >> 16) & 0xF) == 15)))
            return Fixup::DataProcessing;
        bool s = insn >> 20 & 1;
        bool compare = op >= 8 && op <= 11;
        // SUBS and MOVS into the PC Unicorn returns from the exception itself.
        if (s && rd == 15 && !compare && op != 2 && op != 13) return Fixup::DataProcessing;
        return Fixup::None;
    }
    bool load = insn >> 20 & 1;
    if (load) return Fixup::None;
    if ((insn & 0x0C000000) == 0x04000000 && !((insn >> 25 & 1) && (insn & 0x10)))  // STR, STRB
        return rd == 15 ? Fixup::StoresPc : Fixup::None;
    if ((insn & 0x0E0000F0) == 0x000000B0) return rd == 15 ? Fixup::StoresPc : Fixup::None;          // STRH
    // STM has no single data register; bit 15 of its register list says whether the PC is stored.
    if ((insn & 0x0E000000) == 0x08000000) return (insn >> 15 & 1) ? Fixup::StoresPc : Fixup::None;  // STM
    return Fixup::None;
}

DataProcessingResult evaluate_data_processing(uint32_t insn, uint32_t address, const uint32_t regs[15], uint32_t cpsr) {
    DataProcessingResult r;
    // When the condition fails, executes stays false and the other fields keep their defaults.
    if (!condition_holds(insn >> 28, cpsr)) return r;
    r.executes = true;
    bool register_shift = !(insn >> 25 & 1) && (insn & 0x10);
    // Rn and the second operand both see this value: at 0x1000 it is 0x1008, or 0x100C with a
    // register-specified shift.
    uint32_t pc = address + (register_shift ? 12 : 8);
    bool c = (cpsr & kC) != 0;
    Shifted b = operand2(insn, regs, pc, c);
    unsigned rn_n = (insn >> 16) & 0xF;
    uint32_t a = rn_n == 15 ? pc : regs[rn_n];
    unsigned op = (insn >> 21) & 0xF;
    // Decides at the end where C and V come from: the shifter and the old V for logical
    // operations, the adder for arithmetic.
    bool logical = true;
    Sum sum{0, false, false};
    uint32_t value = 0;
    switch (op) {
        case 0:
        case 8: value = a & b.value; break;  // AND, TST
        case 1:
        case 9: value = a ^ b.value; break;  // EOR, TEQ
        case 12: value = a | b.value; break;
        case 13: value = b.value; break;
        case 14: value = a & ~b.value; break;
        case 15: value = ~b.value; break;
        default: {
            logical = false;
            switch (op) {
                case 2:
                case 10: sum = add_with_carry(a, ~b.value, true); break;  // SUB, CMP
                case 3: sum = add_with_carry(b.value, ~a, true); break;   // RSB
                case 4:
                case 11: sum = add_with_carry(a, b.value, false); break;  // ADD, CMN
                case 5: sum = add_with_carry(a, b.value, c); break;       // ADC
                // A clear carry takes one more away: 5 - 3 becomes 5 + 0xFFFFFFFC = 0x100000001,
                // value 1.
                case 6: sum = add_with_carry(a, ~b.value, c); break;      // SBC
                default: sum = add_with_carry(b.value, ~a, c); break;     // RSC
            }
            value = sum.value;
        }
    }
    r.writes = op < 8 || op > 11;
    r.rd = (insn >> 12) & 0xF;
    r.value = value;
    r.sets_flags = insn >> 20 & 1;
    bool carry = logical ? b.carry : sum.carry;
    bool overflow = logical ? (cpsr & kV) != 0 : sum.overflow;
    // Worked out even without S; sets_flags tells the caller whether they count.
    r.nzcv = (value & kN) | (value == 0 ? kZ : 0) | (carry ? kC : 0) | (overflow ? kV : 0);
    return r;
}

// Callers must test valid first: it stays false for block transfers, and also for Thumb's
// PC-relative load, whose address is word-aligned by construction.
SingleTransfer single_transfer(uint32_t insn, bool thumb) {
    SingleTransfer t;
    auto set = [&t](bool load, unsigned bytes, bool sign, unsigned rd) {
        t.valid = true;
        t.load = load;
        t.store = !load;
        t.bytes = bytes;
        t.sign = sign;
        t.rd = rd;
    };
    if (thumb) {
        auto h = static_cast<uint16_t>(insn);
        if ((h & 0xF000) == 0x5000) {  // register offset: STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
            static constexpr unsigned kSize[8] = {4, 2, 1, 1, 4, 2, 1, 2};
            unsigned op = (h >> 9) & 7;
            set(op >= 3, kSize[op], op == 3 || op == 7, h & 7);
        } else if ((h & 0xE000) == 0x6000) {
            set(h >> 11 & 1, (h >> 12 & 1) ? 1 : 4, false, h & 7);
        } else if ((h & 0xF000) == 0x8000) {
            set(h >> 11 & 1, 2, false, h & 7);
        } else if ((h & 0xF000) == 0x9000) {
            set(h >> 11 & 1, 4, false, (h >> 8) & 7);
        }
        return t;
    }
    unsigned rd = (insn >> 12) & 0xF;
    if ((insn & 0x0FB00FF0) == 0x01000090) {  // SWP, SWPB
        set(true, (insn >> 22 & 1) ? 1 : 4, false, rd);
        // Has to follow set, which clears store for a load; a swap is both.
        t.store = true;
        t.rm = insn & 0xF;
    } else if ((insn & 0x0C000000) == 0x04000000) {
        set(insn >> 20 & 1, (insn >> 22 & 1) ? 1 : 4, false, rd);
    } else if ((insn & 0x0E000090) == 0x00000090 && (insn & 0x60)) {
        // 1 is an unsigned half-word, 2 a signed byte and 3 a signed half-word; the test above
        // rules out 0.
        unsigned sh = (insn >> 5) & 3;
        set(insn >> 20 & 1, sh == 2 ? 1 : 2, sh != 1, rd);
    }
    return t;
}

uint32_t unaligned_load(const SingleTransfer& t, uint32_t address, uint32_t aligned_word) {
    unsigned offset = address & 3;
    // With 0x44332211 in memory and offset 1, the register gets 0x11443322.
    if (t.bytes == 4) return std::rotr(aligned_word, static_cast<int>(8 * offset));
    if (t.bytes == 1) {
        uint32_t b = (aligned_word >> (8 * offset)) & 0xFF;
        return t.sign ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b))) : b;
    }
    // Bit 1 of the address picks the half-word. For 0x44332211 at offset 3 it is 0x4433: LDRSH
    // then gives 0x44, sign-extended from the byte, and LDRH gives 0x33000044.
    uint32_t half = (aligned_word >> (8 * (offset & 2))) & 0xFFFF;
    if (!(offset & 1)) return t.sign ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(half))) : half;
    if (t.sign) return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(half >> 8)));
    return std::rotr(half, 8);
}

}  // namespace vboard
