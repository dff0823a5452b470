#include "cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "arm7tdmi_fixups.h"
#include "arm_decode.h"
#include "bus.h"
#include "memory_map.h"

namespace vboard {
namespace {

// uc_emu_start drops the translated block just before its end address, so the
// end address is one where no code can live.
constexpr uint64_t kNoCodeAddress = 0xFFFFFFF0;

void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(err));
}

constexpr int kRegs[16] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,  UC_ARM_REG_R5,
                           UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                           UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};

// The 4 KiB pages that `size` bytes from `address` touch, first to last.
std::pair<uint32_t, uint32_t> pages_of(uint32_t address, uint32_t size) {
    return {address >> 12, static_cast<uint32_t>(std::min<uint64_t>(uint64_t(address) + size - 1, UINT32_MAX) >> 12)};
}

}  // namespace

const uint8_t* Cpu::find_code(uint32_t address, uint32_t size) const {
    for (const Region& r : memory_)
        if (in_region(address, size, r.base, r.size)) {
            code_ = r;
            return r.host + (address - r.base);
        }
    return nullptr;
}

// r0..r14 as the running code sees them, and CPSR in place of r15 (the PC
// is stale inside a block; the decoders and the idle check do without it):
// those that `wanted` names (bit n for rn, AccessShape::kNeedsCpsr for CPSR).
void Cpu::read_registers(uint32_t regs[16], uint32_t wanted) const {
    static constexpr int kIds[16] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                     UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                     UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                     UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_CPSR};
    if (wanted & AccessShape::kNeedsCpsr) wanted = (wanted & 0x7FFF) | 1u << 15;
    int ids[16];
    void* ptrs[16];
    int count = 0;
    for (int i = 0; i < 16; ++i)
        if (wanted & (1u << i)) {
            ids[count] = kIds[i];
            ptrs[count++] = &regs[i];
        }
    uc_reg_read_batch(uc_, ids, ptrs, count);
}

// What the load or store at instruction `index` of the running block touches.
MemoryAccess Cpu::decode_at(const uint8_t* block_code, unsigned index, const uint32_t regs[16]) const {
    uint32_t at = instruction_address(index);
    const uint8_t* code = block_code + (at - block_address_);
    if (block_thumb_) {
        uint16_t h;
        std::memcpy(&h, code, 2);
        return decode_thumb(h, at, regs);
    }
    uint32_t w;
    std::memcpy(&w, code, 4);
    return decode_arm(w, at, regs, regs[15]);
}

// CPSR's I and F bits, read once after each change: they change only at an
// MSR or an exception return, each of which ends its block.
inline uint32_t Cpu::interrupt_masks() {
    if (!masks_known_) {
        masks_ = cpsr() & (kCpsrI | kCpsrF);
        masks_known_ = true;
    }
    return masks_;
}

// What the block hook needs to know of a block, from its code as memory
// holds it now. The state and the interrupt masks change only at the end of
// a block: BX, whose register's bit 0 gives the new state, an exception
// return (a data-processing instruction with S that writes the PC, or LDM
// with ^ and the PC) or an MSR to CPSR, after which CPSR tells; exception
// entries happen between runs.
Cpu::BlockInfo Cpu::describe(uint64_t tag, uint32_t address, uint32_t size) const {
    BlockInfo b{tag, std::max<uint32_t>(1, size >> (block_thumb_ ? 1 : 2)), kNoChange, false, false};
    for (const auto& probe : probes_) b.probed = b.probed || probe.first == address;
    if (b.probed || address == stop_address_) b.tag |= kStopTag;
    unsigned isize = instruction_size();
    const uint8_t* last = host_code(address + size - isize, isize);
    if (!last) {
        b.change = kReadCpsr;
    } else if (block_thumb_) {
        uint16_t h;
        std::memcpy(&h, last, 2);
        if ((h & 0xFF87) == 0x4700) b.change = static_cast<int8_t>((h >> 3) & 0xF);  // BX
    } else {
        uint32_t w;
        std::memcpy(&w, last, 4);
        if ((w & 0x0FFFFFF0) == 0x012FFF10)
            b.change = static_cast<int8_t>(w & 0xF);  // BX
        else if ((w & 0x0C10F000) == 0x0010F000 || (w & 0x0E508000) == 0x08508000 ||
                 (w & 0x0DB0F000) == 0x0120F000)  // exception returns, MSR to CPSR
            b.change = kReadCpsr;
        else
            b.idle_shape = is_idle_loop_body(address, size);
        if (first_fixup(address, b.instructions) >= 0) b.tag |= kFixTag;
    }
    return b;
}

int Cpu::first_fixup(uint32_t address, uint32_t instructions) const {
    const uint8_t* code = host_code(address, 4 * instructions);
    for (uint32_t i = 0; code && i < instructions; ++i) {
        uint32_t w;
        std::memcpy(&w, code + 4 * i, 4);
        if (fixup_for(w) != Fixup::None) return static_cast<int>(i);
    }
    return -1;
}

// Everything at a block's start that the hook's common case leaves out.
void Cpu::block_slow(uint32_t address, uint32_t size) {
    // The previous block is counted; a stop here begins no other.
    block_instructions_ = counted_ = 0;
    if (change_ == kReadCpsr) {
        masks_known_ = false;
        if (!mode_listeners_.empty()) [[unlikely]] {
            sync_clock();
            mode_listeners_.tell(address);
        }
    }
    // A look for a polling loop is due (one comes every look_every_
    // instructions while idle loops are skipped, and at every block of a watch).
    bool look = skipping_ && instructions_ >= check_at_;
    if (look) look_at_ = instructions_ + look_every_;
    // The rest of a block a debugger's stop cut runs as part of that block.
    bool continuing = address == continue_at_;
    continue_at_ = kNoStop;
    if (!continuing && (instructions_ >= due_at_ || address == stop_address_)) {
        if (stop_here(address)) return;
    } else if (instructions_ >= check_at_) {
        arm_checks();  // only a look for a polling loop
    }
    if (change_ != kNoChange) set_state(change_ == kReadCpsr ? thumb() : reg(change_) & 1);
    uint64_t tag = block_tag(address, size);
    BlockInfo& b = blocks_[block_slot(address)];
    if ((b.tag & ~(kFixTag | kStopTag)) != tag) {
        b = describe(tag, address, size);
        mark_code(address, size);
    }
    // Skipped passes end at this block's start, where the run goes on as it would have.
    if ((look || (skipping_ && b.idle_shape)) && watch_loop(address, size, b) && instructions_ >= due_at_ &&
        stop_here(address))
        return;
    // A cut block starts again, shorter, in this run: no pass of a loop.
    if (cut_before(address, b)) return loop_.stop();
    start_block(address, size, b);
    continued_block_ = continuing;
}

// An event falls due inside this block: it runs, on its own, only up to the
// instruction in progress then, so that an interrupt the event raises comes
// right after that instruction. A block that holds an instruction to run on
// its own runs up to that instruction. Stopping here stops before the block
// runs.
bool Cpu::cut_before(uint32_t address, const BlockInfo& b) {
    uint64_t at = kNoStop;
    int fix = (b.tag & kFixTag) && !fixing_ ? first_fixup(address, b.instructions) : -1;
    if (fix >= 0) at = address + uint32_t(fix) * instruction_size();
    // With both interrupts masked the moment makes no difference; nor in a
    // loop of idle shape, which only loads, compares and branches back: run
    // whole, it is at most its few instructions later, and after the
    // handler it loads and compares again what it would have.
    if (!single_step_ && event_at_ > instructions_ && instructions_ + b.instructions > event_at_ && !b.idle_shape &&
        interrupt_masks() != (kCpsrI | kCpsrF))
        at = std::min(at, address + (event_at_ - instructions_) * instruction_size());
    if (at == kNoStop) return false;
    cut_from_ = address;
    cut_at_ = at;
    fix_at_ = fix >= 0 ? address + uint32_t(fix) * instruction_size() : kNoStop;
    uc_emu_stop(uc_);
    return true;
}

// The cut block runs to its end address, translated afresh to end there
// (the whole block's translation is dropped first); that translation is
// dropped too, so that the block runs whole again the next time.
int Cpu::run_cut_block() {
    uint64_t until = std::exchange(cut_at_, kNoStop);
    uint64_t fix = std::exchange(fix_at_, kNoStop);
    // Where the block begins, whatever Unicorn's PC says after a stop before it.
    uint32_t from = cut_from_;
    uc_err err = UC_ERR_OK;
    if (until > from) {
        uc_ctl_remove_cache(uc_, from, until);
        err = uc_emu_start(uc_, from | (thumb() ? 1 : 0), until, 0, 0);
        uc_ctl_remove_cache(uc_, from, until);
    } else {
        set_pc(from);
    }
    if (until != fix || err != UC_ERR_OK || stopped_store_ >= 0 || unaligned_index_ >= 0 ||
        stopped_before_ != kNoStop || exit_ != Exit::Deadline)
        return err;
    if (single_step_ && stepped_) {
        exit_ = Exit::Step;  // the step was the instruction before
        return err;
    }
    // The breakpoint's hook would have stopped before the instruction.
    for (const auto& breakpoint : breakpoints_)
        if (breakpoint.first == fix) {
            if (until == from) begin_block(from, 0, 0);
            exit_ = Exit::Breakpoint;
            return err;
        }
    finish_block();
    if (!may_run_fixed()) return err;
    err = static_cast<uc_err>(run_fixed(static_cast<uint32_t>(fix)));
    fixed_step_ = single_step_ && err == UC_ERR_OK && exit_ == Exit::Deadline && stopped_store_ < 0;
    return err;
}

// Whether the instruction to run on its own may run now: not when an event
// or the deadline falls due before it, or an interrupt comes first.
bool Cpu::may_run_fixed() {
    sync_clock();
    if (clock_.now() >= deadline_ || clock_.now() >= clock_.next_due()) return false;
    uint32_t c = cpsr();
    return !interrupt_takeable(c);
}

// Runs the ARM instruction at `address` as the ARM7TDMI does, where Unicorn
// would differ (see arm7tdmi_fixups.h).
int Cpu::run_fixed(uint32_t address) {
    uint32_t insn;
    std::memcpy(&insn, host_code(address, 4), 4);
    uint32_t regs[16];
    read_registers(regs);
    if (fixup_for(insn) == Fixup::DataProcessing) {
        DataProcessingResult r = evaluate_data_processing(insn, address, regs, regs[15]);
        uint32_t next = address + 4;
        if (r.executes && r.writes && r.rd == 15) {
            // With S, an exception return; User and System mode have no SPSR to return with.
            Mode mode = cpsr_mode(regs[15]);
            if (r.sets_flags && mode != Mode::User && mode != Mode::System) set_cpsr(spsr());
            next = r.value;
        } else if (r.executes) {
            if (r.writes) set_reg(static_cast<int>(r.rd), r.value);
            if (r.sets_flags) set_cpsr((regs[15] & 0x0FFFFFFF) | r.nzcv);
        }
        set_pc(next & (thumb() ? ~1u : ~3u));
        begin_block(address, 4, 1);
        return UC_ERR_OK;
    }
    // A store of the PC: Unicorn stores it as + 8, which is then corrected
    // where it went to memory (a device register keeps what it was given).
    MemoryAccess a = decode_arm(insn, address, regs, regs[15]);
    fixing_ = true;
    uc_ctl_remove_cache(uc_, address, uint64_t(address) + 4);
    uc_err err = uc_emu_start(uc_, address, uint64_t(address) + 4, 0, 0);
    uc_ctl_remove_cache(uc_, address, uint64_t(address) + 4);
    fixing_ = false;
    if (err != UC_ERR_OK || !a.executes || exit_ != Exit::Deadline || stopped_store_ >= 0 || unaligned_index_ >= 0)
        return err;
    uint32_t at = a.multiple ? a.first + a.bytes - 4 : a.first;
    uint32_t pc = address + 12;
    if (host_code(at, a.multiple ? 4 : a.bytes)) uc_mem_write(uc_, at, &pc, a.multiple ? 4 : a.bytes);
    return err;
}

// Starts a known block when its tag matches `base` (no probe or stop is at
// it), nothing is due before its end; else leaves it to the slow path.
inline bool Cpu::fast_start(uint64_t address, uint32_t size, uint64_t base) {
    const BlockInfo& b = blocks_[block_slot(address)];
    if (b.tag != (base | (uint64_t(size) << 32) | address) || instructions_ >= check_at_ ||
        instructions_ + b.instructions > event_at_)
        return false;
    if (b.change != kNoChange) [[unlikely]]
        set_change(b.change);
    begin_block(static_cast<uint32_t>(address), size, b.instructions);
    return true;
}

inline void Cpu::start_block(uint32_t address, uint32_t size, const BlockInfo& b) {
    if (b.probed) [[unlikely]]
        probe_reached(address);
    set_change(b.change);
    begin_block(address, size, b.instructions);
}

// Polling loops are looked for where the slow path sees a block: at every
// look (see block_slow), and at every block of idle shape. A watch takes
// every block to the slow path until it ends. Each watch that finds no loop
// makes the looks half as frequent, down to one every kLookEveryMost
// instructions; a skip brings them back to every kLookEvery. Whether passes
// were skipped.
bool Cpu::watch_loop(uint32_t address, uint32_t size, const BlockInfo& b) {
    const uint8_t* code = block_thumb_ || b.probed ? nullptr : host_code(address, size);
    bool stable = bus_ ? bus_->take_stable_reads() : true;
    bool reads_only = code && loop_.reads_only(block_tag(address, size), code, size);
    PollingLoop::Block block{address, size};
    bool was_watching = loop_.watching();
    if (!was_watching) {
        if (reads_only) {
            uint32_t regs[16];
            read_registers(regs);
            loop_.start(block, instructions_, regs);
        }
    } else if (!reads_only || !stable) {
        loop_.stop();
    } else if (loop_.next(block, instructions_, [this](uint32_t regs[16]) { read_registers(regs); }) ==
                   PollingLoop::Seen::Pass &&
               skip_passes()) {
        look_every_ = kLookEvery;
        return true;
    }
    if (was_watching && !loop_.watching()) look_every_ = std::min(2 * look_every_, kLookEveryMost);
    arm_checks();
    return false;
}

// The pass just seen repeats until the next event or the deadline: as many
// whole passes as end before then are counted, and the run goes on from the
// head after them, exactly where it would have been. The code is looked at
// again: it may have been rewritten since its blocks were first seen.
bool Cpu::skip_passes() {
    for (const PollingLoop::Block& b : loop_.pass()) {
        const uint8_t* code = host_code(b.address, b.size);
        if (!code || !PollingLoop::reads_only(code, b.size)) return false;
    }
    uint64_t n = loop_.pass_instructions();
    if (n == 0) return false;
    sync_clock();
    uint64_t due = count_at(std::min(deadline_, clock_.next_due()));
    uint64_t passes = due > instructions_ ? (due - instructions_) / n : 0;
    if (passes == 0) return false;
    instructions_ += passes * n;
    skipped_ += passes * n;
    if (!listeners_.empty()) {
        auto pass = loop_.pass();
        if (pass.size() == 1)
            tell_executed(pass[0].address, false, pass[0].size / 4, passes);
        else
            for (uint64_t p = 0; p < passes; ++p)
                for (const PollingLoop::Block& b : pass) tell_executed(b.address, false, b.size / 4, 1);
    }
    sync_clock();
    plan_checks();
    return true;
}

struct Cpu::Hooks {
    // Runs before every block, so its common case is short: the block before
    // kept the state, nothing is due, and this block is known. Reading the
    // state back from Unicorn costs more than all of that together, so only
    // a block after one that may change it does.
    // The common case calls nothing, so that it saves no registers; all
    // else is in block_rest.
    static void block(uc_engine*, uint64_t address, uint32_t size, void* user) {
        auto* cpu = static_cast<Cpu*>(user);
        // The previous block has run to its end.
        cpu->instructions_ += cpu->block_instructions_ - cpu->counted_;
        if (cpu->fast_start(address, size, cpu->fast_base_)) [[likely]]
            return;
        block_rest(cpu, address, size);
    }

    [[gnu::noinline]] static void block_rest(Cpu* cpu, uint64_t address, uint32_t size) {
        if (!cpu->listeners_.empty() && cpu->block_instructions_)
            cpu->tell_executed(cpu->block_address_, cpu->block_thumb_, cpu->block_instructions_, 1);
        // A BX that kept the state is known from its register alone, and
        // most are returns that did.
        if (cpu->change_ >= 0 && cpu->change_ < kReadCpsr &&
            (cpu->reg(cpu->change_) & 1) == (cpu->block_thumb_ ? 1u : 0u))
            cpu->set_change(kNoChange);
        if (cpu->change_ == kNoChange && cpu->fast_start(address, size, cpu->tag_base_)) return;
        cpu->block_slow(static_cast<uint32_t>(address), size);
    }

    static void stop(uc_engine* uc, Cpu* cpu, Exit why) {
        cpu->exit_ = why;
        uc_emu_stop(uc);
    }

    // Debugging: a breakpoint's hook is on its instruction only.
    static void breakpoint(uc_engine* uc, uint64_t, uint32_t, void* user) {
        stop(uc, static_cast<Cpu*>(user), Exit::Breakpoint);
    }

    static void instruction(uc_engine* uc, uint64_t, uint32_t, void* user) {
        auto* cpu = static_cast<Cpu*>(user);
        if (cpu->watch_pending_) {
            cpu->watch_pending_ = false;
            stop(uc, cpu, Exit::Watchpoint);
        } else if (cpu->single_step_) {
            if (cpu->stepped_) stop(uc, cpu, Exit::Step);
            cpu->stepped_ = true;
        }
    }

    static void watched(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user) {
        static_cast<Cpu*>(user)->watch_hit(static_cast<uint32_t>(address), type == UC_MEM_WRITE);
    }

    static bool invalid_instruction(uc_engine* uc, void* user) {
        static_cast<Cpu*>(user)->exit_ = Exit::Undefined;
        (void)uc;
        return false;
    }

    static void interrupt(uc_engine* uc, uint32_t intno, void* user) {
        auto* cpu = static_cast<Cpu*>(user);
        // QEMU's ARM exception numbers: 1 undefined, 2 SWI, 3 prefetch abort, 4 data abort.
        switch (intno) {
            case 2: stop(uc, cpu, Exit::Swi); break;
            case 3: stop(uc, cpu, Exit::PrefetchAbort); break;
            case 4: stop(uc, cpu, Exit::DataAbort); break;
            default: stop(uc, cpu, Exit::Undefined); break;
        }
    }

    static bool unmapped(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
        auto* cpu = static_cast<Cpu*>(user);
        cpu->fault_address_ = static_cast<uint32_t>(address);
        if (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) {
            cpu->exit_ = Exit::PrefetchAbort;
            cpu->fault_pc_ = static_cast<uint32_t>(address);
        } else {
            cpu->exit_ = Exit::DataAbort;
            bool write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
            int index = cpu->locate(static_cast<uint32_t>(address), static_cast<unsigned>(size), write);
            cpu->fault_pc_ = cpu->instruction_address(static_cast<unsigned>(std::max(index, 0)));
        }
        return false;
    }

    static void region_written(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* user) {
        auto* cpu = static_cast<Cpu*>(user);
        cpu->enter_access(static_cast<uint32_t>(address), static_cast<unsigned>(size), true);
        cpu->watched_write_(static_cast<uint32_t>(address), static_cast<unsigned>(size));
        cpu->leave_access();
    }

    static void access(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* user) {
        auto* cpu = static_cast<Cpu*>(user);
        if (!(address & static_cast<uint64_t>(size - 1))) return;
        bool write = type == UC_MEM_WRITE;
        cpu->enter_access(static_cast<uint32_t>(address), static_cast<unsigned>(size), write);
        cpu->unaligned_(static_cast<uint32_t>(address), static_cast<unsigned>(size), write);
        cpu->leave_access();
        cpu->take_unaligned(static_cast<uint32_t>(address), static_cast<uint32_t>(value));
    }

    static uint64_t io_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
        auto* m = static_cast<IoWindow*>(user);
        uint32_t address = m->base + static_cast<uint32_t>(offset);
        m->cpu->enter_access(address, size, false);
        uint32_t value = m->bus->read(address, size);
        m->cpu->leave_access();
        return value;
    }

    static void io_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
        auto* m = static_cast<IoWindow*>(user);
        uint32_t address = m->base + static_cast<uint32_t>(offset);
        m->cpu->enter_access(address, size, true);
        m->bus->write(address, static_cast<uint32_t>(value), size);
        m->cpu->leave_access();
    }
};

Cpu::Cpu(Clock& clock, unsigned cycles_per_instruction)
    : clock_(clock), cycles_per_instruction_(cycles_per_instruction) {
    blocks_.fill(kNoBlock);
    check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "open");
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), "cpu model");
    // Each fetch from an address without memory translates a new block that
    // is never used again: with Unicorn's default 1 GiB code buffer, a storm
    // of prefetch aborts would fill a gigabyte before the buffer is flushed.
    check(uc_ctl_set_tcg_buffer_size(uc_, 32u << 20), "code buffer size");
    uc_hook h;
    check(uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Hooks::block), this, 1, 0), "block hook");
    check(uc_hook_add(uc_, &h, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&Hooks::invalid_instruction), this, 1, 0),
          "invalid instruction hook");
    check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&Hooks::interrupt), this, 1, 0), "interrupt hook");
    check(uc_hook_add(uc_, &h, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT, reinterpret_cast<void*>(&Hooks::unmapped), this,
                      1, 0),
          "unmapped hook");
}

Cpu::~Cpu() {
    if (uc_) uc_close(uc_);
}

void Cpu::set_accessible(uint32_t base, uint32_t size, bool accessible) {
    if (size == 0) return;
    check(uc_mem_protect(uc_, base, size, accessible ? UC_PROT_ALL : UC_PROT_NONE), "protect memory");
}

void Cpu::map_memory(uint32_t base, uint32_t size, uint8_t* host, bool writable) {
    memory_.push_back({base, size, host});
    uint32_t perms = UC_PROT_READ | UC_PROT_EXEC | (writable ? UC_PROT_WRITE : 0);
    check(uc_mem_map_ptr(uc_, base, size, perms, host), "map memory");
}

void Cpu::check_alignment(std::function<void(uint32_t, unsigned, bool)> report) {
    unaligned_ = std::move(report);
    for (const Region& r : memory_) {
        uc_hook h;
        check(uc_hook_add(uc_, &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Hooks::access), this,
                          r.base, uint64_t(r.base) + r.size - 1),
              "memory access hook");
    }
}

void Cpu::add_breakpoint(uint32_t address) {
    for (const auto& b : breakpoints_)
        if (b.first == address) return;
    uc_hook h;
    check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&Hooks::breakpoint), this, address, address),
          "breakpoint hook");
    breakpoints_.emplace_back(address, h);
    // Code already translated there has no call to the hook.
    uc_ctl_remove_cache(uc_, address, uint64_t(address) + 4);
}

void Cpu::remove_breakpoint(uint32_t address) {
    for (auto it = breakpoints_.begin(); it != breakpoints_.end(); ++it)
        if (it->first == address) {
            uc_hook_del(uc_, it->second);
            breakpoints_.erase(it);
            uc_ctl_remove_cache(uc_, address, uint64_t(address) + 4);
            return;
        }
}

void Cpu::mark_code(uint32_t address, uint32_t size) {
    auto [first, last] = pages_of(address, size);
    for (uint32_t page = first; page <= last; ++page) code_pages_[page / 64] |= uint64_t(1) << (page % 64);
}

void Cpu::memory_written(uint32_t address, uint32_t size) {
    auto [first, last] = pages_of(address, size);
    bool code = false;
    for (uint32_t page = first; page <= last; ++page) code = code || (code_pages_[page / 64] >> (page % 64) & 1);
    if (!code) return;
    written_from_ = std::min<uint64_t>(written_from_, address);
    written_to_ = std::max<uint64_t>(written_to_, uint64_t(address) + size);
    if (!running_) drop_written_code();
}

void Cpu::drop_written_code() {
    if (written_from_ >= written_to_) return;
    uc_ctl_remove_cache(uc_, written_from_, written_to_);
    written_from_ = UINT64_MAX;
    written_to_ = 0;
}

// Every table kept by block tag: the tags of this run's number come round
// again after 256 runs, and a snapshot's load may have changed the code.
void Cpu::forget_blocks() {
    blocks_.fill(kNoBlock);
    accesses_.forget();
    loop_.forget();
}

// Blocks are described afresh in every run, so a probe added between runs
// is seen at its block's next start.
void Cpu::add_probe(uint32_t address, std::function<void()> reached) {
    probes_.emplace_back(address, std::move(reached));
}

void Cpu::probe_reached(uint32_t address) {
    for (const auto& [at, reached] : probes_)
        if (at == address) reached();
}

void Cpu::add_memory_watch(uint32_t address, uint32_t length, Watch kind) {
    if (length == 0) return;
    int types = (kind == Watch::Write ? 0 : UC_HOOK_MEM_READ) | (kind == Watch::Read ? 0 : UC_HOOK_MEM_WRITE);
    uc_hook h;
    check(uc_hook_add(uc_, &h, types, reinterpret_cast<void*>(&Hooks::watched), this, address,
                      uint64_t(address) + length - 1),
          "watch hook");
    memory_watches_.push_back({address, length, kind, h});
    update_instruction_hook();
    // Accesses of code and pages translated before the hook would miss it.
    uc_ctl_flush_tb(uc_);
    uc_ctl_flush_tlb(uc_);
}

void Cpu::remove_memory_watch(uint32_t address, uint32_t length, Watch kind) {
    for (auto it = memory_watches_.begin(); it != memory_watches_.end(); ++it)
        if (it->address == address && it->length == length && it->kind == kind) {
            uc_hook_del(uc_, it->hook);
            memory_watches_.erase(it);
            update_instruction_hook();
            return;
        }
}

void Cpu::watch_devices(bool on) {
    watch_devices_ = on;
    update_instruction_hook();
}

void Cpu::watch_hit(uint32_t address, bool write) {
    watch_pending_ = true;
    watch_hit_ = {address, write};
}

void Cpu::set_single_step(bool on) {
    single_step_ = on;
    update_instruction_hook();
}

void Cpu::update_instruction_hook() {
    bool wanted = single_step_ || watch_devices_ || !memory_watches_.empty();
    if (!wanted) watch_pending_ = false;
    if (wanted == instruction_hooked_) return;
    if (wanted) {
        uc_hook h;
        check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&Hooks::instruction), this, 1, 0),
              "instruction hook");
        instruction_hook_ = h;
    } else {
        uc_hook_del(uc_, instruction_hook_);
    }
    instruction_hooked_ = wanted;
    // Translated code calls the hooks it was translated with.
    uc_ctl_flush_tb(uc_);
}

void Cpu::watch_writes(uint32_t base, uint32_t size, std::function<void(uint32_t, unsigned)> report) {
    watched_write_ = std::move(report);
    uc_hook h;
    check(uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Hooks::region_written), this, base,
                      uint64_t(base) + size - 1),
          "write watch hook");
}

void Cpu::map_io(uint32_t base, uint32_t size, Bus& bus) {
    bus_ = &bus;
    io_windows_.push_back(std::make_unique<IoWindow>(IoWindow{this, &bus, base}));
    check(uc_mmio_map(uc_, base, size, &Hooks::io_read, io_windows_.back().get(), &Hooks::io_write,
                      io_windows_.back().get()),
          "map io");
}

// A loop of idle shape, for the cut and the look at every start (see polling_loop.h).
bool Cpu::is_idle_loop_body(uint32_t address, uint32_t size) const {
    const uint8_t* code = host_code(address, size);
    return code && PollingLoop::one_block_loop(address, code, size);
}

// Before a block runs, when it is time to look: stops at the stop address, at
// the deadline or an event, and for an interrupt the CPU can take. Stopping
// here stops before the block runs.
bool Cpu::stop_here(uint64_t address) {
    sync_clock();
    Exit why = Exit::Deadline;
    if (address == stop_address_) {
        why = Exit::StopAddress;
    } else if (clock_.now() < deadline_ && clock_.now() < clock_.next_due()) {
        uint32_t c = (irq_line_ || fiq_line_) ? interrupt_masks() : 0;
        if (!interrupt_takeable(c)) {
            plan_checks();
            return false;
        }
        why = Exit::Interrupt;
    }
    stop_before(static_cast<uint32_t>(address), why);
    return true;
}

// Unicorn leaves its PC as it was when a run stops before a block starts,
// if any code hook is set (it counts on every instruction having updated
// it): with a breakpoint elsewhere the PC would be where the last
// instruction that set it left it, and the run would go on from there. So
// the run puts the PC at the block itself.
void Cpu::stop_before(uint32_t address, Exit why) {
    stopped_before_ = address;
    Hooks::stop(uc_, this, why);
}

// During a run the clock follows the instruction count, and is set from it
// wherever it is looked at: a register access, a stop, an idle skip.
void Cpu::sync_clock() { clock_.set_now(clock_base_ + (instructions_ - instructions_base_) * cycles_per_instruction_); }

// The instruction count at which a block must look again: when the deadline
// or the next event is due, at every block while an interrupt line is
// asserted (the CPU may enable it) or a loop is watched, and at the next look
// for a polling loop while idle loops are skipped. The clock must be
// set; arm_checks keeps the due count.
void Cpu::plan_checks() {
    Cycles next = clock_.next_due();
    event_at_ = next == UINT64_MAX ? UINT64_MAX : count_at(next);
    // A division each: the deadline is seldom before the next event.
    due_at_ = (irq_line_ || fiq_line_) ? 0 : deadline_ >= next ? event_at_ : count_at(deadline_);
    arm_checks();
}

// The instruction count at which the clock reaches `t` (the count now if it has).
uint64_t Cpu::count_at(Cycles t) const {
    Cycles now = clock_.now();
    return instructions_ + (t > now ? (t - now + cycles_per_instruction_ - 1) / cycles_per_instruction_ : 0);
}

void Cpu::arm_checks() { check_at_ = loop_.watching() ? 0 : skipping_ ? std::min(due_at_, look_at_) : due_at_; }

inline void Cpu::begin_block(uint32_t address, uint32_t size, uint32_t instructions) {
    block_address_ = address;
    block_size_ = size;
    counted_ = 0;
    access_index_ = -1;
    block_instructions_ = instructions;
    continued_block_ = false;
}

void Cpu::finish_block() { end_block_at(block_instructions_); }

void Cpu::advance_to(unsigned index) {
    if (index > counted_) {
        instructions_ += index - counted_;
        counted_ = index;
    }
    sync_clock();
}

void Cpu::end_block_at(unsigned index) {
    advance_to(std::min(index + 1, block_instructions_));
    if (!listeners_.empty() && counted_) tell_executed(block_address_, block_thumb_, counted_, 1);
    block_instructions_ = counted_ = 0;
}

// Only the loads or stores after the last access of the block can have made
// this one, and only those of its size: Unicorn hands a register access over
// whole, as the instruction makes it. One of them alone is the one; among
// several, each is decoded with the registers their addresses need, read in
// one go.
int Cpu::locate(uint32_t address, unsigned size, bool write) {
    if (!running_ || block_size_ == 0) return -1;
    // A block transfer goes on with its next word; a swap writes where it read.
    if (access_index_ >= 0 && ((access_multiple_ && address == access_address_ + 4 && write == access_store_) ||
                               (access_swap_ && write && address == access_address_))) {
        access_address_ = address;
        access_swap_ = false;
        return access_index_;
    }
    const uint8_t* code = host_code(block_address_, block_size_);
    if (!code) return -1;
    auto slots =
        accesses_.of(block_tag(block_address_, block_size_), code, block_size_ / instruction_size(), block_thumb_);
    auto fits = [&](const AccessSlot& s) {
        return s.index > access_index_ && (write ? s.shape.store : s.shape.load) && s.shape.bytes == size;
    };
    const AccessSlot* found = nullptr;
    int candidates = 0;
    uint32_t needs = 0;
    for (const AccessSlot& s : slots)
        if (fits(s)) {
            if (++candidates == 1) found = &s;
            needs |= s.shape.needs;
        }
    if (candidates > 1) {
        found = nullptr;
        uint32_t regs[16];
        read_registers(regs, needs);
        for (const AccessSlot& s : slots) {
            if (!fits(s)) continue;
            MemoryAccess a = decode_at(code, s.index, regs);
            if (a.executes && a.covers(address)) {
                found = &s;
                break;
            }
        }
    }
    if (!found) return -1;
    access_index_ = found->index;
    access_address_ = address;
    access_multiple_ = found->shape.multiple;
    access_swap_ = found->shape.load && found->shape.store;
    access_store_ = write;
    return access_index_;
}

void Cpu::enter_access(uint32_t address, unsigned size, bool write) {
    int index = locate(address, size, write);
    advance_to(index >= 0 ? static_cast<unsigned>(index) : counted_);
    in_access_ = true;
    access_write_ = write;
    // Whatever fell due up to this instruction has happened when it looks;
    // a polling loop's pass around it is no pass like the others.
    if (clock_.now() >= clock_.next_due()) {
        clock_.run_due();
        loop_.stop();
    }
}

// A write let an interrupt be taken: the processor takes it after this store.
// Unicorn stops right after the access, before the store's base write-back,
// with its PC at the start of the store's block (see finish_stopped_store). A read is never
// stopped: Unicorn would read again on resuming.
void Cpu::lines_changed() {
    if (!access_write_ || stopped_store_ >= 0 || access_index_ < 0 || access_multiple_ || access_swap_) return;
    uint32_t c = cpsr();
    if (!interrupt_takeable(c)) return;
    stopped_store_ = access_index_;
    exit_ = Exit::Interrupt;
    uc_emu_stop(uc_);
}

void Cpu::finish_stopped_store() {
    auto index = static_cast<unsigned>(stopped_store_);
    stopped_store_ = -1;
    uint32_t at = instruction_address(index);
    // Unicorn stops with its PC still where the block began, whichever
    // instruction of it made the access, or at the store itself when a hook
    // on every instruction (a watchpoint, a step) keeps the PC up to date; a
    // PC elsewhere is a stop that came later, at the start of another block.
    if (pc() != block_address_ && pc() != at) return finish_block();
    uint32_t regs[16];
    read_registers(regs);
    MemoryAccess a = decode_at(host_code(block_address_, block_size_), index, regs);
    if (a.writeback >= 0) set_reg(a.writeback, a.base_after);
    set_pc(at + instruction_size());
    end_block_at(index);
}

// Unicorn stops right after the access, as after a store that lets an
// interrupt in; the instruction is then done again from the memory as it was.
void Cpu::take_unaligned(uint32_t address, uint32_t value) {
    // A swap is one atomic access in this core, which a stop does not end.
    if (unaligned_index_ >= 0 || stopped_store_ >= 0 || access_index_ < 0 || access_multiple_ || access_swap_ ||
        !running_)
        return;
    unaligned_index_ = access_index_;
    unaligned_address_ = address;
    unaligned_value_ = value;
    saved_address_ = address & ~3u;
    saved_size_ = 8;
    while (saved_size_ && !host_code(saved_address_, saved_size_)) saved_size_ -= 4;
    if (saved_size_) std::memcpy(saved_, host_code(saved_address_, saved_size_), saved_size_);
    uc_emu_stop(uc_);
}

void Cpu::finish_unaligned() {
    auto index = static_cast<unsigned>(std::exchange(unaligned_index_, -1));
    uint32_t at = instruction_address(index);
    if (pc() != block_address_ && pc() != at) return finish_block();
    const uint8_t* code = host_code(block_address_, block_size_);
    uint32_t insn = 0;
    std::memcpy(&insn, code + (at - block_address_), instruction_size());
    SingleTransfer t = single_transfer(insn, block_thumb_);
    uint32_t regs[16];
    read_registers(regs);
    MemoryAccess a = decode_at(code, index, regs);
    if (saved_size_) uc_mem_write(uc_, saved_address_, saved_, saved_size_);
    uint32_t address = unaligned_address_;
    uint32_t next = at + instruction_size();
    if (t.valid) {
        uint32_t word = 0;
        uc_mem_read(uc_, address & ~3u, &word, 4);
        if (a.writeback >= 0) set_reg(a.writeback, a.base_after);
        if (t.store) {
            uint32_t value = t.load ? reg(static_cast<int>(t.rm)) : unaligned_value_;
            uint32_t aligned = address & ~(t.bytes - 1);
            uc_mem_write(uc_, aligned, &value, t.bytes);
        }
        if (t.load) {
            uint32_t value = unaligned_load(t, address, word);
            if (t.rd == 15)
                next = value & ~3u;
            else
                set_reg(static_cast<int>(t.rd), value);
        }
    }
    set_pc(next);
    end_block_at(index);
}

uint32_t Cpu::current_pc() const {
    if (in_access_ && access_index_ >= 0) return instruction_address(static_cast<unsigned>(access_index_));
    return pc();
}

Cpu::Exit Cpu::run(Cycles deadline) {
    deadline_ = deadline;
    // Events, inputs and debugger writes since the last run may have changed
    // what a loop reads: no pass before this run counts towards a skip.
    loop_.stop();
    if (bus_) bus_->take_stable_reads();
    skipping_ = idle_skip_ && !instruction_hooked_;
    exit_ = Exit::Deadline;
    block_size_ = 0;
    clock_base_ = clock_.now();
    instructions_base_ = instructions_;
    look_at_ = instructions_ + look_every_;
    plan_checks();
    // Code may have changed since the last run: no block seen before counts.
    if (++run_ == 0) forget_blocks();
    set_state(thumb());
    set_change(kReadCpsr);  // the first block learns the masks afresh
    block_instructions_ = counted_ = 0;
    stepped_ = false;
    if (!inside_block()) continue_at_ = kNoStop;
    running_ = true;
    cut_at_ = kNoStop;
    fix_at_ = kNoStop;
    fixed_step_ = false;
    stopped_before_ = kNoStop;
    // The PC's bit 0 tells Unicorn the state to run in.
    uc_err err = uc_emu_start(uc_, pc() | (thumb() ? 1 : 0), kNoCodeAddress, 0, 0);
    if (cut_at_ != kNoStop && err == UC_ERR_OK && stopped_store_ < 0) err = static_cast<uc_err>(run_cut_block());
    cut_at_ = kNoStop;
    running_ = false;
    drop_written_code();
    in_access_ = false;
    if (stopped_before_ != kNoStop) set_pc(static_cast<uint32_t>(stopped_before_));
    continue_at_ = kNoStop;
    if (stopped_store_ >= 0) {
        finish_stopped_store();
        return Exit::Interrupt;
    }
    if (fixed_step_) {
        finish_block();
        return Exit::Step;
    }
    if (unaligned_index_ >= 0 && err == UC_ERR_OK) {
        finish_unaligned();
        return exit_;
    }
    unaligned_index_ = -1;
    Exit exit = exit_;
    switch (err) {
        case UC_ERR_OK: break;
        case UC_ERR_INSN_INVALID: exit = Exit::Undefined; break;
        case UC_ERR_READ_UNMAPPED:
        case UC_ERR_WRITE_UNMAPPED:
        case UC_ERR_READ_PROT:
        case UC_ERR_WRITE_PROT: exit = Exit::DataAbort; break;
        case UC_ERR_FETCH_UNMAPPED:
        case UC_ERR_FETCH_PROT: exit = Exit::PrefetchAbort; break;
        case UC_ERR_EXCEPTION: exit = exit_ == Exit::Deadline ? Exit::Undefined : exit_; break;
        default: throw std::runtime_error(std::string("unicorn: run: ") + uc_strerror(err));
    }
    // An exception ends its block at the instruction that raised it.
    unsigned isize = instruction_size();
    auto index_of = [&](uint32_t at) { return (at - block_address_) / isize; };
    switch (exit) {
        case Exit::Undefined: end_block_at(index_of(pc())); break;
        case Exit::Swi: end_block_at(index_of(pc() - isize)); break;
        case Exit::DataAbort: end_block_at(index_of(fault_pc_)); break;
        case Exit::Breakpoint:
        case Exit::Step:
        case Exit::Watchpoint: {
            // Stopped before the instruction at the PC.
            uint32_t at = pc();
            advance_to(index_of(at));
            if (!listeners_.empty() && counted_) tell_executed(block_address_, block_thumb_, counted_, 1);
            block_instructions_ = counted_ = 0;
            bool inside = at - block_address_ < block_size_ && (at != block_address_ || continued_block_);
            if (inside) continue_at_ = at;
            break;
        }
        default: finish_block(); break;
    }
    return exit;
}

void Cpu::enter_exception(Exception e, uint32_t vector, uint32_t return_address) {
    Mode mode = Mode::Svc;
    switch (e) {
        case Exception::Reset:
        case Exception::Swi: mode = Mode::Svc; break;
        case Exception::Undefined: mode = Mode::Undef; break;
        case Exception::PrefetchAbort:
        case Exception::DataAbort: mode = Mode::Abort; break;
        case Exception::Irq: mode = Mode::Irq; break;
        case Exception::Fiq: mode = Mode::Fiq; break;
    }
    uint32_t old = cpsr();
    uint32_t disable = kCpsrI | ((e == Exception::Reset || e == Exception::Fiq) ? kCpsrF : 0);
    uint32_t next = with_mode(old & ~kCpsrT, mode) | disable;
    // The CPSR write re-banks SP, LR and SPSR, so it comes first.
    set_cpsr(next);
    if (e != Exception::Reset) {
        set_spsr(old);
        set_reg(14, return_address);
    }
    set_pc(vector);
    if (!exception_listeners_.empty()) exception_listeners_.tell(e, return_address);
    for (ExecutionListener* l : listeners_) l->exception(e, return_address);
}

void Cpu::reset() {
    continue_at_ = kNoStop;
    for (int n = 0; n < 15; ++n) set_reg(n, 0);
    enter_exception(Exception::Reset, 0, 0);
}

uint32_t Cpu::reg(int n) const {
    uint32_t v = 0;
    uc_reg_read(uc_, kRegs[n], &v);
    return v;
}

void Cpu::set_reg(int n, uint32_t value) {
    // Unicorn takes the state from bit 0 of a PC it is given.
    if (n == 15) value = (value & ~1u) | (thumb() ? 1 : 0);
    uc_reg_write(uc_, kRegs[n], &value);
}

uint32_t Cpu::cpsr() const {
    uint32_t v = 0;
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &v);
    return v;
}

void Cpu::set_cpsr(uint32_t value) { uc_reg_write(uc_, UC_ARM_REG_CPSR, &value); }

uint32_t Cpu::spsr() const {
    uint32_t v = 0;
    uc_reg_read(uc_, UC_ARM_REG_SPSR, &v);
    return v;
}

void Cpu::set_spsr(uint32_t value) { uc_reg_write(uc_, UC_ARM_REG_SPSR, &value); }

}  // namespace vboard
