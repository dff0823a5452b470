#include "cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "bus.h"

namespace vboard {
namespace {

// uc_emu_start drops the translated block just before its end address, so the
// end address is one where no code can live.
constexpr uint64_t kNoCodeAddress = 0xFFFFFFF0;

void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(err));
}

constexpr int kRegs[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4, UC_ARM_REG_R5,
                           UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
                           UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};

}  // namespace

struct Cpu::Hooks {
    static void block(uc_engine* uc, uint64_t address, uint32_t size, void* user) {
        auto* cpu = static_cast<Cpu*>(user);
        // The previous block has run to its end.
        cpu->clock_.advance(cpu->pending_cost_);
        cpu->instructions_ += cpu->pending_instructions_;
        cpu->pending_cost_ = 0;
        cpu->pending_instructions_ = 0;
        // Stopping here stops before this block runs.
        if (address == cpu->stop_address_) return stop(uc, cpu, Exit::StopAddress);
        // An event that a device scheduled during this run may come before the deadline.
        if (cpu->clock_.now() >= cpu->deadline_ || cpu->clock_.now() >= cpu->clock_.next_due())
            return stop(uc, cpu, Exit::Deadline);
        if (cpu->irq_line_ || cpu->fiq_line_) {
            uint32_t cpsr = 0;
            uc_reg_read(uc, UC_ARM_REG_CPSR, &cpsr);
            if ((cpu->irq_line_ && !(cpsr & kCpsrI)) || (cpu->fiq_line_ && !(cpsr & kCpsrF)))
                return stop(uc, cpu, Exit::Interrupt);
        }
        if (cpu->idle_skip_) {
            if (address == cpu->last_block_ && cpu->skip_idle_loop(static_cast<uint32_t>(address), size)) return;
            cpu->last_block_ = address;
        }
        cpu->pending_instructions_ = size / 4;
        cpu->pending_cost_ = cpu->pending_instructions_ * cpu->cycles_per_instruction_;
    }

    static void stop(uc_engine* uc, Cpu* cpu, Exit why) {
        cpu->exit_ = why;
        uc_emu_stop(uc);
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

    static bool unmapped(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user) {
        auto* cpu = static_cast<Cpu*>(user);
        cpu->fault_address_ = static_cast<uint32_t>(address);
        cpu->exit_ = (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) ? Exit::PrefetchAbort : Exit::DataAbort;
        return false;
    }

    static void access(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
        auto* cpu = static_cast<Cpu*>(user);
        if (address & static_cast<uint64_t>(size - 1))
            cpu->unaligned_(static_cast<uint32_t>(address), static_cast<unsigned>(size), type == UC_MEM_WRITE);
    }

    static uint64_t io_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
        auto* m = static_cast<IoWindow*>(user);
        return m->bus->read(m->base + static_cast<uint32_t>(offset), size);
    }

    static void io_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
        auto* m = static_cast<IoWindow*>(user);
        m->bus->write(m->base + static_cast<uint32_t>(offset), static_cast<uint32_t>(value), size);
    }
};

Cpu::Cpu(Clock& clock, unsigned cycles_per_instruction)
    : clock_(clock), cycles_per_instruction_(cycles_per_instruction) {
    check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "open");
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), "cpu model");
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

void Cpu::map_io(uint32_t base, uint32_t size, Bus& bus) {
    bus_ = &bus;
    io_windows_.push_back(std::make_unique<IoWindow>(IoWindow{&bus, base}));
    check(uc_mmio_map(uc_, base, size, &Hooks::io_read, io_windows_.back().get(), &Hooks::io_write,
                      io_windows_.back().get()),
          "map io");
}

// Idle loops. A block that branches back to its own start and neither stores
// nor changes the mode can only behave differently on its next pass if a
// register, a word of memory or a register it reads has changed. Memory
// changes only through the CPU's own stores (or at events), and reads marked
// stable change only at events; so when such a block starts twice in a row
// with the same registers and read only stable registers in between, every
// further pass until the next event is the same. The clock then jumps by whole
// passes to the first head at or after the deadline or the next event, exactly
// where the block-by-block run would stop too.
bool Cpu::is_idle_loop_body(uint32_t address, uint32_t size) {
    unsigned n = size / 4;
    if (n == 0 || n > kMaxLoopInstructions) return false;
    const uint8_t* code = nullptr;
    for (const Region& r : memory_)
        if (address >= r.base && address - r.base + size <= r.size) code = r.host + (address - r.base);
    if (!code) return false;
    uint32_t words[kMaxLoopInstructions];
    std::memcpy(words, code, size);
    if (address == checked_address_ && size == checked_size_) {
        bool unchanged = true;
        for (unsigned i = 0; i < n; ++i) unchanged = unchanged && words[i] == checked_words_[i];
        if (unchanged) return checked_idle_;
    }
    checked_address_ = address;
    checked_size_ = size;
    std::memcpy(checked_words_, words, size);
    checked_idle_ = false;
    for (unsigned i = 0; i < n; ++i) {
        uint32_t w = words[i];
        uint32_t cond = w >> 28;
        if (cond == 0xF) return false;
        bool last = i == n - 1;
        if (last) {
            // B<cond> back to the block's start.
            if ((w & 0x0F000000) != 0x0A000000) return false;
            int32_t offset = static_cast<int32_t>(w << 8) >> 6;
            if (address + 4 * i + 8 + offset != address) return false;
            continue;
        }
        switch ((w >> 25) & 7) {
            case 0:  // data processing, multiplies, loads of half-words; MSR, BX and SWP are out
                if ((w & 0x0FB00FF0) == 0x01000090) return false;            // SWP
                if ((w & 0x0FFFFFF0) == 0x012FFF10) return false;            // BX
                if ((w & 0x0DB0F000) == 0x0120F000) return false;            // MSR
                if ((w & 0x0E000090) == 0x00000090 && (w & 0x60) && !(w & (1u << 20))) return false;  // STRH
                [[fallthrough]];
            case 1:
                if (((w >> 12) & 0xF) == 15 && (w & 0x0C000000) == 0) {
                    uint32_t op = (w >> 21) & 0xF;
                    bool compare_only = op >= 8 && op <= 11;
                    if (!compare_only) return false;  // writes the PC
                }
                break;
            case 2:
            case 3:  // single loads and stores
                if (!(w & (1u << 20))) return false;              // store
                if (((w >> 12) & 0xF) == 15) return false;        // load into the PC
                break;
            default: return false;  // block transfers, branches, coprocessor, SWI
        }
    }
    checked_idle_ = true;
    return true;
}

bool Cpu::skip_idle_loop(uint32_t address, uint32_t size) {
    bool stable = bus_ ? bus_->take_stable_reads() : true;
    if (!stable || !is_idle_loop_body(address, size)) {
        snapshot_address_ = kNoStop;
        return false;
    }
    static constexpr int kIds[17] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2, UC_ARM_REG_R3,  UC_ARM_REG_R4,
                                     UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9,
                                     UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,
                                     UC_ARM_REG_PC,  UC_ARM_REG_CPSR};
    uint32_t regs[17];
    void* ptrs[17];
    for (int i = 0; i < 17; ++i) ptrs[i] = &regs[i];
    uc_reg_read_batch(uc_, const_cast<int*>(kIds), ptrs, 17);
    bool same = snapshot_address_ == address && std::memcmp(regs, snapshot_, sizeof regs) == 0;
    std::memcpy(snapshot_, regs, sizeof regs);
    snapshot_address_ = address;
    if (!same) return false;

    uint64_t n = size / 4;
    Cycles pass = n * cycles_per_instruction_;
    Cycles target = std::min(deadline_, clock_.next_due());
    Cycles now = clock_.now();
    if (target > now) {
        uint64_t passes = (target - now + pass - 1) / pass;
        clock_.advance(passes * pass);
        instructions_ += passes * n;
    }
    Hooks::stop(uc_, this, Exit::Deadline);
    return true;
}

Cpu::Exit Cpu::run(Cycles deadline) {
    deadline_ = deadline;
    // Events, inputs and debugger writes since the last run may have changed
    // what a loop reads: no pass before this run counts towards a skip.
    last_block_ = kNoStop;
    snapshot_address_ = kNoStop;
    if (bus_) bus_->take_stable_reads();
    exit_ = Exit::Deadline;
    uc_err err = uc_emu_start(uc_, pc(), kNoCodeAddress, 0, 0);
    // A block cut short by an exception is counted whole.
    clock_.advance(pending_cost_);
    instructions_ += pending_instructions_;
    pending_cost_ = 0;
    pending_instructions_ = 0;
    switch (err) {
        case UC_ERR_OK: return exit_;
        case UC_ERR_INSN_INVALID: return Exit::Undefined;
        case UC_ERR_READ_UNMAPPED:
        case UC_ERR_WRITE_UNMAPPED:
        case UC_ERR_READ_PROT:
        case UC_ERR_WRITE_PROT: return Exit::DataAbort;
        case UC_ERR_FETCH_UNMAPPED:
        case UC_ERR_FETCH_PROT: return Exit::PrefetchAbort;
        case UC_ERR_EXCEPTION: return exit_ == Exit::Deadline ? Exit::Undefined : exit_;
        default: throw std::runtime_error(std::string("unicorn: run: ") + uc_strerror(err));
    }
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
    uint32_t next = (old & ~(0x1Fu | kCpsrT)) | static_cast<uint32_t>(mode) | disable;
    // The CPSR write re-banks SP, LR and SPSR, so it comes first.
    set_cpsr(next);
    if (e != Exception::Reset) {
        set_spsr(old);
        set_reg(14, return_address);
    }
    set_pc(vector);
}

void Cpu::reset() {
    for (int n = 0; n < 15; ++n) set_reg(n, 0);
    enter_exception(Exception::Reset, 0, 0);
}

uint32_t Cpu::reg(int n) const {
    uint32_t v = 0;
    uc_reg_read(uc_, kRegs[n], &v);
    return v;
}

void Cpu::set_reg(int n, uint32_t value) { uc_reg_write(uc_, kRegs[n], &value); }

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
