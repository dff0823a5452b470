// The CPU's part of a snapshot. Unicorn gives no names to the banked
// registers: writing CPSR with another mode swaps them in, as the processor's
// own mode change does, so each mode's bank is read and written in that mode.
#include <unicorn/unicorn.h>

#include "cpu.h"

namespace vboard {
namespace {

// Every mode with registers of its own, and what it banks: FIQ r8..r14,
// User (shared with System) r8..r14, the others r13 and r14; all but User
// an SPSR.
struct Bank {
    Mode mode;
    int first;  // the lowest banked register
};
constexpr Bank kBanks[] = {{Mode::User, 8}, {Mode::Fiq, 8},    {Mode::Irq, 13},
                           {Mode::Svc, 13}, {Mode::Abort, 13}, {Mode::Undef, 13}};

}  // namespace

void Cpu::state(StateArchive& archive) {
    archive.section("cpu");
    uint32_t cpsr_now = cpsr();
    uint32_t pc_now = pc();
    archive.io(cpsr_now);
    archive.io(pc_now);
    // r0..r7 are the same in every mode; read and written in the CPSR's mode.
    uint32_t low[8];
    if (!archive.loading())
        for (int n = 0; n < 8; ++n) low[n] = reg(n);
    archive.io(low);
    for (const Bank& b : kBanks) {
        // The bank's mode with the interrupts masked and in ARM state, whatever
        // CPSR holds; CPSR itself is written last on a load.
        set_cpsr(with_mode(kCpsrI | kCpsrF, b.mode));
        uint32_t regs[7] = {};
        uint32_t spsr_bank = 0;
        if (!archive.loading()) {
            for (int n = b.first; n < 15; ++n) regs[n - 8] = reg(n);
            if (b.mode != Mode::User) spsr_bank = spsr();
        }
        archive.io(regs);
        archive.io(spsr_bank);
        if (archive.loading()) {
            for (int n = b.first; n < 15; ++n) set_reg(n, regs[n - 8]);
            if (b.mode != Mode::User) set_spsr(spsr_bank);
        }
    }
    set_cpsr(cpsr_now);
    if (archive.loading()) {
        for (int n = 0; n < 8; ++n) set_reg(n, low[n]);
        set_pc(pc_now);
    }
    archive.io(instructions_);
    archive.io(skipped_);
    archive.io(irq_line_);
    archive.io(fiq_line_);
    archive.io(continue_at_);
    if (!archive.loading()) return;
    // Code in memory may differ from what was translated: nothing seen
    // before the load runs or counts.
    uc_ctl_flush_tb(uc_);
    forget_blocks();
    code_ = {0, 0, nullptr};
    masks_known_ = false;
    set_change(kReadCpsr);
    block_instructions_ = counted_ = 0;
    block_size_ = 0;
    loop_.stop();
    stopped_store_ = -1;
}

}  // namespace vboard
