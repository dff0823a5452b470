// What an ARMv4T load or store touches, decoded from its instruction word and
// the registers it sees. The CPU uses it to tell which instruction of a
// translated block made a register access or a data abort, and to finish a
// store that it stopped right after its access.
#pragma once

#include <cstdint>

namespace vboard {

struct MemoryAccess {
    bool executes = false;  // a load or store whose condition holds
    bool load = false;
    bool store = false;     // SWP does both
    bool multiple = false;  // LDM/STM, PUSH/POP: consecutive words
    uint32_t first = 0;     // lowest address accessed
    uint32_t bytes = 0;     // span from `first`
    int writeback = -1;     // base register updated after the access, if any
    uint32_t base_after = 0;

    bool covers(uint32_t address) const { return address - first < bytes; }
    bool operator==(const MemoryAccess&) const = default;
};

// regs: r0..r15 as the instruction sees them (r15 is ignored: the
// instruction's own address gives the PC); cpsr for the condition and RRX.
MemoryAccess decode_arm(uint32_t insn, uint32_t address, const uint32_t regs[16], uint32_t cpsr);
MemoryAccess decode_thumb(uint16_t insn, uint32_t address, const uint32_t regs[16]);

// An ARM register operand `rm` shifted by the immediate amount in bits 11..7
// of `insn` as bits 6..5 say (LSL, LSR, ASR, ROR; ROR #0 is RRX, which
// shifts `carry` in), and the shifter's carry out.
struct Shifted {
    uint32_t value;
    bool carry;
};
Shifted shift_by_immediate(uint32_t insn, uint32_t rm, bool carry);

// Whether an ARM condition field (bits 31..28) holds for these flags.
bool condition_holds(uint32_t cond, uint32_t cpsr);

// What a load or store is and which registers its address needs, from its
// word alone: enough to tell the instructions of a block that may have made
// an access apart, and to read only what decode_arm or decode_thumb then use.
struct AccessShape {
    bool load = false;
    bool store = false;     // SWP does both
    bool multiple = false;  // LDM/STM, PUSH/POP
    unsigned bytes = 0;     // of one transfer: a word of a block transfer
    uint32_t needs = 0;     // bit n for rn (r0..r14); kNeedsCpsr for the flags
    static constexpr uint32_t kNeedsCpsr = 1u << 16;
    bool accesses() const { return load || store; }
};
AccessShape arm_access_shape(uint32_t insn);
AccessShape thumb_access_shape(uint16_t insn);

// The classes of ARM instructions, and what each may do beyond its
// registers and flags.
enum class ArmClass {
    DataProcessing,  // also the multiplies and MRS
    Load,
    Store,
    Swap,
    Branch,          // B and BL
    BranchExchange,  // BX
    Msr,
    Swi,
    Other,  // coprocessor, undefined, and the never condition
};
struct ArmInstruction {
    ArmClass kind = ArmClass::Other;
    bool writes_pc = false;      // a branch, the PC as destination, or loaded
    bool restores_cpsr = false;  // an exception return: S with the PC, LDM with ^ and the PC
    bool user_bank = false;      // LDM or STM with ^ and without the PC
    uint32_t target = 0;         // B and BL: where they go
};
ArmInstruction classify_arm(uint32_t insn, uint32_t address);

}  // namespace vboard
