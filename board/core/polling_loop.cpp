#include "polling_loop.h"

#include <algorithm>
#include <cstring>

#include "arm_decode.h"

namespace vboard {

bool PollingLoop::reads_only(const uint8_t* code, uint32_t size) {
    for (uint32_t at = 0; at + 4 <= size; at += 4) {
        uint32_t w;
        std::memcpy(&w, code + at, 4);
        ArmInstruction i = classify_arm(w, at);
        switch (i.kind) {
            case ArmClass::DataProcessing:
            case ArmClass::Load:
            case ArmClass::Branch:
            case ArmClass::BranchExchange:
                if (i.restores_cpsr || i.user_bank) return false;
                break;
            default: return false;  // stores, swaps, MSR, SWI, coprocessors, undefined
        }
    }
    return size >= 4;
}

bool PollingLoop::reads_only(uint64_t tag, const uint8_t* code, uint32_t size) {
    Known& k = known_[((tag >> 2) ^ (tag >> 32)) & (kKnown - 1)];
    if (k.tag != tag) k = {tag, reads_only(code, size)};
    return k.reads_only;
}

bool PollingLoop::one_block_loop(uint32_t address, const uint8_t* code, uint32_t size) {
    unsigned n = size / 4;
    if (n == 0 || n > 8) return false;
    // Only the last one leaves the block: a B<cond> back to its start. Every
    // block is asked this once, so the last instruction is looked at first.
    uint32_t w;
    std::memcpy(&w, code + 4 * (n - 1), 4);
    if ((w & 0x0F000000) != 0x0A000000 || (w >> 28) == 0xF) return false;  // B, not BL or BLX
    if (classify_arm(w, address + 4 * (n - 1)).target != address || !reads_only(code, size)) return false;
    // Before it, nothing leaves the block and no block transfer.
    for (unsigned k = 0; k + 1 < n; ++k) {
        std::memcpy(&w, code + 4 * k, 4);
        ArmInstruction i = classify_arm(w, address + 4 * k);
        if (i.writes_pc || (i.kind == ArmClass::Load && (w >> 25 & 7) == 4)) return false;
    }
    return true;
}

void PollingLoop::start(Block head, uint64_t count, const uint32_t regs[16]) {
    watching_ = true;
    blocks_.assign(1, head);
    std::copy(regs, regs + 16, head_regs_);
    start_count_ = count;
    other_visits_ = 0;
}

}  // namespace vboard
