// The ARM7TDMI core. Unicorn (ARMv4T, model TI925T) executes the instructions;
// this class adds what Unicorn leaves out: the cycle count on the board's clock,
// a stop at the next event, exception entry as the processor does it, and the
// exact PC and time of every register access.
//
// Unicorn runs translated blocks and updates neither its PC nor our clock
// inside one. So a register access (or a data abort) is placed by decoding the
// block's loads and stores with the registers they see at the access: the
// clock then moves to that instruction, and reports name its address. A write
// that lets an interrupt be taken stops the block right after that store, as
// the processor takes an IRQ after the instruction that raised it.
// Nothing else on the board includes Unicorn's headers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arm_decode.h"
#include "block_accesses.h"
#include "clock.h"
#include "cpu_debug.h"
#include "listeners.h"
#include "memory_map.h"
#include "polling_loop.h"
#include "register_field.h"
#include "state_archive.h"

struct uc_struct;

namespace vboard {

class Bus;

// Implements CpuDebug for debugging tools; final, so that the board's own
// calls are direct.
class Cpu final : public CpuDebug, public Stateful {
public:
    enum class Exit {
        Deadline,       // the clock reached the deadline
        Interrupt,      // an asserted IRQ or FIQ line can be taken
        StopAddress,    // the PC reached the stop address
        Undefined,      // undefined instruction at pc()
        Swi,            // SWI; pc() is the next instruction
        PrefetchAbort,  // fetch from an address that holds no memory: pc()
        DataAbort,      // data access outside memory by the instruction at pc()
        Breakpoint,     // pc() holds a breakpoint; it has not run
        Step,           // one instruction ran (single step)
        Watchpoint,     // the instruction before pc() touched a watched range
    };

    Cpu(Clock& clock, unsigned cycles_per_instruction);
    ~Cpu() override;
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    void map_memory(uint32_t base, uint32_t size, uint8_t* host, bool writable);
    // Makes mapped memory inaccessible (an access aborts) or accessible again.
    void set_accessible(uint32_t base, uint32_t size, bool accessible);
    void map_io(uint32_t base, uint32_t size, Bus& bus);

    Exit run(Cycles deadline);

    // Called by the interrupt controller whenever its lines change, also from
    // inside a register access of the running CPU.
    void set_interrupt_lines(bool irq, bool fiq) {
        irq_line_ = irq;
        fiq_line_ = fiq;
        if (in_access_ && (irq || fiq)) lines_changed();
    }
    void set_stop_address(uint32_t addr) { stop_address_ = addr; }
    void clear_stop_address() { stop_address_ = kNoStop; }
    // Idle polling loops, of one block or a few, are skipped to the next
    // event (see polling_loop.h); the run is the same, cycle for cycle, with
    // skipping on or off.
    void set_idle_skip(bool on) { idle_skip_ = on; }
    // Reports every unaligned load or store to memory (ROM, SDRAM), and does
    // each single one as the ARM7TDMI does (see arm7tdmi_fixups.h), where
    // this core does not. Costly: every memory access goes through a hook,
    // so without it unaligned accesses give Unicorn's results, not the chip's.
    void check_alignment(std::function<void(uint32_t address, unsigned size, bool write)> report);
    // Reports every store into `size` bytes of memory from `base`, at the
    // store's time and PC (a region that is read only on the board). One
    // region: the board has one, and a second call would share the report.
    void watch_writes(uint32_t base, uint32_t size, std::function<void(uint32_t address, unsigned size)> report);
    // Whether a breakpoint, a step or a watchpoint stopped the CPU inside a
    // block, at the PC: the rest of that block runs before any event or
    // interrupt is looked at, as it would have without the stop, so that a
    // debugger's stops leave the run as it is.
    bool inside_block() const { return continue_at_ != kNoStop && continue_at_ == pc(); }

    // CpuDebug (see cpu_debug.h).
    unsigned cycles_per_instruction() const override { return cycles_per_instruction_; }
    void add_breakpoint(uint32_t address) override;
    void remove_breakpoint(uint32_t address) override;
    void add_memory_watch(uint32_t address, uint32_t length, Watch kind) override;
    void remove_memory_watch(uint32_t address, uint32_t length, Watch kind) override;
    void watch_devices(bool on) override;
    void watch_hit(uint32_t address, bool write) override;
    void set_single_step(bool on) override;
    bool single_step() const override { return single_step_; }
    WatchHit last_watch_hit() const override { return watch_hit_; }
    bool running() const override { return running_; }
    void add_probe(uint32_t address, std::function<void()> reached) override;
    void remove_probes() override { probes_.clear(); }
    size_t on_exception(std::function<void(Exception e, uint32_t lr)> listener) override {
        return exception_listeners_.add(std::move(listener));
    }
    void drop_exception_listener(size_t id) override { exception_listeners_.drop(id); }
    size_t on_mode_change(std::function<void(uint32_t address)> listener) override {
        return mode_listeners_.add(std::move(listener));
    }
    void drop_mode_listener(size_t id) override { mode_listeners_.drop(id); }
    // Memory written from outside the CPU (a debugger, a script, a test):
    // what was translated from it is dropped, so that code written over code
    // that ran runs as written, as on the chip. Written during a run, it is
    // dropped as the run ends.
    void memory_written(uint32_t address, uint32_t size);
    void add_listener(ExecutionListener* l) override {
        listeners_.push_back(l);
        set_change(change_);
    }
    void remove_listener(ExecutionListener* l) override {
        std::erase(listeners_, l);
        set_change(change_);
    }

    // Enters an exception as the processor does: SPSR of the new mode <- CPSR,
    // CPSR <- the new mode in ARM state with IRQs (and for reset and FIQ, FIQs)
    // disabled, LR of the new mode <- return_address, PC <- vector.
    void enter_exception(Exception e, uint32_t vector, uint32_t return_address);
    void reset();
    // For a snapshot, between runs: every mode's registers, CPSR with the
    // Thumb bit, the PC, the instruction counts, the interrupt lines, a
    // debugger's stop inside a block. A load drops every translation and
    // what the CPU knows of blocks and loops (see cpu_state.cpp).
    void state(StateArchive& archive) override;

    uint32_t current_pc() const override;
    bool thumb() const { return (cpsr() & kCpsrT) != 0; }

    uint32_t reg(int n) const override;
    void set_reg(int n, uint32_t value) override;
    uint32_t pc() const { return reg(15); }
    void set_pc(uint32_t pc) { set_reg(15, pc); }
    uint32_t cpsr() const override;
    void set_cpsr(uint32_t value) override;
    uint32_t spsr() const override;
    void set_spsr(uint32_t value);

    // Address of the last access that caused a data or prefetch abort.
    uint32_t fault_address() const { return fault_address_; }
    // The instruction that made it (for a prefetch abort: the fetch address).
    uint32_t fault_pc() const { return fault_pc_; }
    // Every instruction counted, the passes of skipped idle loops among them
    // (as if they ran: the run is the same with skipping on and off), and
    // how many of them were skipped.
    uint64_t instructions() const override { return instructions_; }
    uint64_t skipped_instructions() const { return skipped_; }

private:
    struct Hooks;
    friend struct Hooks;
    static constexpr uint64_t kNoStop = UINT64_MAX;
    struct IoWindow {
        Cpu* cpu;
        Bus* bus;
        uint32_t base;
    };
    struct Region {
        uint32_t base, size;
        const uint8_t* host;
    };
    // How often the CPU looks whether it is in a polling loop: only then is
    // a loop watched, so busy loops cost little between looks.
    static constexpr uint64_t kLookEvery = 1024, kLookEveryMost = 16 * 1024;
    bool is_idle_loop_body(uint32_t address, uint32_t size) const;

    bool stop_here(uint64_t address);
    // Stops the run before the block at `address` (see cpu.cpp).
    void stop_before(uint32_t address, Exit why);
    void sync_clock();
    void plan_checks();
    uint64_t count_at(Cycles t) const;
    void arm_checks();
    void begin_block(uint32_t address, uint32_t size, uint32_t instructions);
    void finish_block();
    // Counts the running block up to the start of instruction `index`, and
    // sets the clock there.
    void advance_to(unsigned index);
    // Counts the running block up to and including instruction `index`, and
    // drops the rest: an exception or a stop ended it there.
    void end_block_at(unsigned index);
    // Which instruction of the running block made an access; -1 when none fits.
    int locate(uint32_t address, unsigned size, bool write);
    void enter_access(uint32_t address, unsigned size, bool write);
    // The access may have scheduled or run events, or changed the lines.
    void leave_access() {
        in_access_ = false;
        plan_checks();
    }
    void lines_changed();
    // Where the code at `address` lives in host memory, or null.
    const uint8_t* host_code(uint32_t address, uint32_t size) const {
        if (in_region(address, size, code_.base, code_.size)) return code_.host + (address - code_.base);
        return find_code(address, size);
    }
    const uint8_t* find_code(uint32_t address, uint32_t size) const;
    uint32_t interrupt_masks();
    struct BlockInfo;
    BlockInfo describe(uint64_t tag, uint32_t address, uint32_t size) const;
    void block_slow(uint32_t address, uint32_t size);
    bool cut_before(uint32_t address, const BlockInfo& b);
    // The first instruction of the ARM block to run on its own, or -1.
    int first_fixup(uint32_t address, uint32_t instructions) const;
    int run_cut_block();
    bool may_run_fixed();
    int run_fixed(uint32_t address);
    void start_block(uint32_t address, uint32_t size, const BlockInfo& b);
    bool fast_start(uint64_t address, uint32_t size, uint64_t base);
    bool watch_loop(uint32_t address, uint32_t size, const BlockInfo& b);
    bool skip_passes();
    void finish_stopped_store();
    void take_unaligned(uint32_t address, uint32_t value);
    void finish_unaligned();
    void read_registers(uint32_t regs[16], uint32_t wanted = 0xFFFF) const;
    MemoryAccess decode_at(const uint8_t* block_code, unsigned index, const uint32_t regs[16]) const;
    unsigned instruction_size() const { return block_thumb_ ? 2 : 4; }
    uint32_t instruction_address(unsigned index) const { return block_address_ + index * instruction_size(); }

    Clock& clock_;
    unsigned cycles_per_instruction_;
    ::uc_struct* uc_ = nullptr;
    Cycles deadline_ = 0;
    uint64_t instructions_ = 0, skipped_ = 0;
    // The clock and the instruction count when this run started, and the
    // count at which a block must next look at the clock (see plan_checks).
    Cycles clock_base_ = 0;
    uint64_t instructions_base_ = 0;
    uint64_t check_at_ = 0;
    uint64_t look_at_ = 0;  // the count of the next look for a polling loop
    uint64_t look_every_ = kLookEvery;
    uint64_t due_at_ = 0;  // the count at which the deadline or an event is due
    // The count at which the next event is due, and where a block that holds
    // it is cut short: the address of the first instruction not to run.
    uint64_t event_at_ = UINT64_MAX;
    uint64_t cut_at_ = kNoStop;
    uint32_t cut_from_ = 0;
    // A block is also cut before an instruction that the CPU runs on its own
    // to give the ARM7TDMI's result (see arm7tdmi_fixups.h): its address, and
    // whether it is running now or ran as the single step.
    uint64_t fix_at_ = kNoStop;
    bool fixing_ = false;
    bool fixed_step_ = false;
    uint64_t stop_address_ = kNoStop;
    uint64_t stopped_before_ = kNoStop;  // the block a stop came before, in this run
    uint64_t continue_at_ = kNoStop;     // see inside_block
    bool continued_block_ = false;       // the running block goes on from such a stop
    bool irq_line_ = false;
    bool fiq_line_ = false;
    Exit exit_ = Exit::Deadline;
    uint32_t fault_address_ = 0;
    uint32_t fault_pc_ = 0;

    // The block that runs now: where, how long, in which state, since when.
    bool running_ = false;
    uint32_t block_address_ = 0, block_size_ = 0;
    bool block_thumb_ = false;
    unsigned block_instructions_ = 0;
    unsigned counted_ = 0;  // its instructions already counted
    // The instruction of the last access in this block, and what it touches.
    int access_index_ = -1;
    BlockAccesses accesses_;
    uint32_t access_address_ = 0;
    bool access_multiple_ = false, access_swap_ = false, access_store_ = false;
    bool in_access_ = false, access_write_ = false;
    // CPSR's I and F bits as last read (see interrupt_masks).
    bool masks_known_ = false;
    uint32_t masks_ = 0;
    // How a block may change the state as it ends, and how to learn the new
    // one: BX's register, or CPSR.
    static constexpr int8_t kNoChange = -1, kReadCpsr = 16;
    // The blocks of this run, by address: a tag for the block, its state
    // and the run, then its length in instructions, how it ends and whether
    // it may be an idle loop. A block that holds an instruction to run on its
    // own has kFixTag in its tag, so that it never takes the hook's common case.
    struct BlockInfo {
        uint64_t tag;
        uint32_t instructions;
        int8_t change;
        bool idle_shape;  // may be an idle loop (see is_idle_loop_body)
        bool probed;      // a probe is at its start
    };
    static constexpr uint64_t kFixTag = 1ull << 62;
    // A block that a probe or the stop address is at the start of has
    // kStopTag in its tag: it never takes the common case either.
    static constexpr uint64_t kStopTag = 1ull << 61;
    static constexpr size_t kBlocks = 1024;
    static constexpr BlockInfo kNoBlock = {UINT64_MAX, 0, kNoChange, false, false};  // no tag has bit 63 set
    size_t block_slot(uint64_t address) const { return (address >> 2) & (kBlocks - 1); }
    // Bits 0..31 the address with the state in bit 0, 32..47 the size, 48..55 the run.
    uint64_t block_tag(uint64_t address, uint32_t size) const { return tag_base_ | (uint64_t(size) << 32) | address; }
    void set_state(bool thumb) {
        block_thumb_ = thumb;
        tag_base_ = (uint64_t(run_) << 48) | (thumb ? 1 : 0);
        set_change(change_);
    }
    void set_change(int8_t change) {
        change_ = change;
        fast_base_ = change == kNoChange && listeners_.empty() ? tag_base_ : kNoFast;
    }
    std::array<BlockInfo, kBlocks> blocks_;
    // The 4 KiB pages that blocks have run from, by address: only a write
    // there can have code to drop; and what was written there during a run.
    // Whether an asserted line is unmasked in CPSR `c`.
    bool interrupt_takeable(uint32_t c) const {
        return (irq_line_ && !(c & kCpsrI)) || (fiq_line_ && !(c & kCpsrF));
    }
    void forget_blocks();
    void mark_code(uint32_t address, uint32_t size);
    void drop_written_code();
    std::vector<uint64_t> code_pages_ = std::vector<uint64_t>((uint64_t(1) << 20) / 64);
    uint64_t written_from_ = UINT64_MAX, written_to_ = 0;
    uint8_t run_ = 0;
    uint64_t tag_base_ = 0;
    int8_t change_ = kReadCpsr;  // how the running block may change the state
    // What the hook's common case compares a block's tag with: tag_base_
    // while the state is known and no listener hears the blocks, else a
    // value no tag has, so that the one comparison tells all of it.
    static constexpr uint64_t kNoFast = 1ull << 63;
    uint64_t fast_base_ = kNoFast;
    // A store after which an interrupt is taken: its index in the block.
    int stopped_store_ = -1;
    // An unaligned access to memory, stopped right after it to be done again
    // as the ARM7TDMI does it: the instruction's index in the block, the
    // access, and the memory it may have changed as it was before.
    int unaligned_index_ = -1;
    uint32_t unaligned_address_ = 0, unaligned_value_ = 0;
    uint32_t saved_address_ = 0, saved_size_ = 0;
    uint8_t saved_[8] = {};
    std::vector<std::unique_ptr<IoWindow>> io_windows_;
    std::vector<Region> memory_;
    mutable Region code_ = {0, 0, nullptr};  // where the last code was found
    Bus* bus_ = nullptr;

    bool idle_skip_ = true;
    bool skipping_ = true;  // idle_skip_, unless every instruction is hooked
    std::function<void(uint32_t, unsigned, bool)> unaligned_;
    std::function<void(uint32_t, unsigned)> watched_write_;
    PollingLoop loop_;  // the watch for a polling loop

    // Debugging (see add_breakpoint).
    struct MemoryWatch {
        uint32_t address, length;
        Watch kind;
        size_t hook;
    };
    void update_instruction_hook();
    std::vector<std::pair<uint32_t, size_t>> breakpoints_;  // address, hook
    // Each probe's address and what it calls.
    std::vector<std::pair<uint32_t, std::function<void()>>> probes_;
    void probe_reached(uint32_t address);
    std::vector<MemoryWatch> memory_watches_;
    bool watch_devices_ = false;
    bool single_step_ = false;
    bool stepped_ = false;  // the step's instruction has started
    bool watch_pending_ = false;
    WatchHit watch_hit_ = {0, false};
    size_t instruction_hook_ = 0;
    bool instruction_hooked_ = false;
    Listeners<Exception, uint32_t> exception_listeners_;
    Listeners<uint32_t> mode_listeners_;
    std::vector<ExecutionListener*> listeners_;
    void tell_executed(uint32_t address, bool thumb, uint32_t instructions, uint64_t times) {
        for (ExecutionListener* l : listeners_) l->executed(address, thumb, instructions, times);
    }
};

}  // namespace vboard
