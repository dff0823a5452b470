// The few ARM instructions whose result on the ARM7TDMI differs from what
// Unicorn's later core gives. The CPU runs each of them on its own and gives
// the ARM7TDMI's result:
// - a data-processing instruction with S that writes the PC copies SPSR to
//   CPSR (Unicorn does so only for SUBS and MOVS);
// - a register-specified shift reads the PC as its address + 12 (Unicorn: + 8);
// - a store of the PC (STR, STRH, STRB, STM) stores its address + 12 (Unicorn: + 8).
// And an unaligned single load, store or swap of memory goes to the aligned
// word or half-word, as the ARM7TDMI's bus does it (unaligned_load below),
// where Unicorn touches the bytes at the address itself.
#pragma once

#include <cstdint>

namespace vboard {

enum class Fixup : uint8_t {
    None,
    DataProcessing,  // evaluated here (evaluate_data_processing)
    StoresPc,        // run by Unicorn, then the stored PC corrected
};

Fixup fixup_for(uint32_t insn);

struct DataProcessingResult {
    bool executes = false;  // its condition holds
    bool writes = false;    // writes Rd (compare instructions do not)
    unsigned rd = 0;
    uint32_t value = 0;
    bool sets_flags = false;  // S: the flags below go to CPSR (or, for Rd = PC, SPSR does)
    uint32_t nzcv = 0;        // in CPSR's bits 31..28
};

// A data-processing instruction at `address` as the ARM7TDMI runs it, with
// r0..r14 from `regs` and the flags from `cpsr`.
DataProcessingResult evaluate_data_processing(uint32_t insn, uint32_t address, const uint32_t regs[15], uint32_t cpsr);

// A single load, store or swap (ARM or Thumb): its size, its data register,
// and for SWP the register it stores.
struct SingleTransfer {
    bool valid = false;
    bool load = false, store = false;
    bool sign = false;  // LDRSH, LDRSB
    unsigned bytes = 0;
    unsigned rd = 0, rm = 0;
};
SingleTransfer single_transfer(uint32_t insn, bool thumb);

// What the ARM7TDMI loads from `address`, given the aligned word that holds
// it: a word rotated so that the addressed byte is the lowest, a half-word
// at an odd address the aligned half-word rotated by 8 across the register,
// LDRSH at an odd address the byte sign-extended.
uint32_t unaligned_load(const SingleTransfer& t, uint32_t address, uint32_t aligned_word);

}  // namespace vboard
