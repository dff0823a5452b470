// The CPU as debugging tools see it (board/debug, the soak): its registers,
// the stops it makes for a debugger, and what it tells of the code it runs.
// The board drives the rest of it (memory, runs, interrupt lines, exception
// entry) through Cpu, which implements this; tools take this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "register_field.h"

namespace vboard {

enum class Mode : uint32_t {
    User = 0x10,
    Fiq = 0x11,
    Irq = 0x12,
    Svc = 0x13,
    Abort = 0x17,
    Undef = 0x1B,
    System = 0x1F
};

// Processor exceptions with their vector addresses.
enum class Exception : uint32_t {
    Reset = 0x00,
    Undefined = 0x04,
    Swi = 0x08,
    PrefetchAbort = 0x0C,
    DataAbort = 0x10,
    Irq = 0x18,
    Fiq = 0x1C
};

constexpr uint32_t kCpsrI = 1u << 7;
constexpr uint32_t kCpsrF = 1u << 6;
constexpr uint32_t kCpsrT = 1u << 5;
// The mode field of a CPSR (bits 4..0), as Mode numbers it.
inline constexpr Field kCpsrMode = bits(4, 0);
inline Mode cpsr_mode(uint32_t cpsr) { return static_cast<Mode>(kCpsrMode.get(cpsr)); }
inline uint32_t with_mode(uint32_t cpsr, Mode mode) { return kCpsrMode.set(cpsr, static_cast<uint32_t>(mode)); }

// Hears of the code the CPU runs, for profiles and coverage: every block of
// instructions once it is counted (also the passes of an idle loop that were
// skipped: of a loop of one block, as that many passes of it; of a longer
// one, its blocks in turn), and every exception entry.
class ExecutionListener {
public:
    virtual ~ExecutionListener() = default;
    // `instructions` ran from `address` in one go, `times` times over; the
    // last of them decided where the code went next.
    virtual void executed(uint32_t address, bool thumb, uint32_t instructions, uint64_t times) = 0;
    // After the entry, with the new mode's LR as enter_exception was given it.
    virtual void exception(Exception e, uint32_t lr) = 0;
};

class CpuDebug {
public:
    // What a watchpoint looks for.
    enum class Watch : uint8_t { Write = 1, Read = 2, Access = 3 };
    struct WatchHit {
        uint32_t address;  // where the watched access went
        bool write;
    };

    // Registers.
    virtual uint32_t reg(int n) const = 0;  // r0..r15 of the current mode
    virtual void set_reg(int n, uint32_t value) = 0;
    uint32_t pc() const { return reg(15); }
    // A write of the mode re-banks r8..r14 and the SPSR.
    virtual uint32_t cpsr() const = 0;
    virtual void set_cpsr(uint32_t value) = 0;
    virtual uint32_t spsr() const = 0;
    // The address of the instruction making the current register access;
    // else the PC.
    virtual uint32_t current_pc() const = 0;
    // Whether an instruction is running (a bus access comes from the CPU).
    virtual bool running() const = 0;
    // Every instruction counted, the passes of skipped idle loops among them.
    virtual uint64_t instructions() const = 0;
    virtual unsigned cycles_per_instruction() const = 0;

    // Stops. Each costs only while it is set: a breakpoint is a hook on its
    // one instruction; a single step and the watchpoints put a hook on every
    // instruction (and idle loops are then run pass by pass), memory watches
    // a hook on their range. The CPU stops before the instruction that holds
    // a breakpoint, after one instruction in a single step, and after the
    // instruction that made a watched access. Interrupts and events come
    // where they come without these stops (see Cpu::inside_block).
    virtual void add_breakpoint(uint32_t address) = 0;
    virtual void remove_breakpoint(uint32_t address) = 0;
    // On memory mapped into the CPU (SDRAM, ROM, SRAM).
    virtual void add_memory_watch(uint32_t address, uint32_t length, Watch kind) = 0;
    virtual void remove_memory_watch(uint32_t address, uint32_t length, Watch kind) = 0;
    // Watches elsewhere (device registers) are seen on the bus, which tells
    // the running CPU of a hit here; they need the hook on every instruction.
    virtual void watch_devices(bool on) = 0;
    virtual void watch_hit(uint32_t address, bool write) = 0;
    virtual void set_single_step(bool on) = 0;
    virtual bool single_step() const = 0;
    // The hit that ended the last run with Cpu::Exit::Watchpoint.
    virtual WatchHit last_watch_hit() const = 0;

    // Following the code. A probe calls `reached` each time a block starts
    // at `address` (a call's target always starts one), without stopping
    // the CPU: for tools that follow the image by its symbols. It costs
    // nothing at other blocks. `reached` runs as the block starts, so it may
    // read registers and no more.
    virtual void add_probe(uint32_t address, std::function<void()> reached) = 0;
    virtual void remove_probes() = 0;
    // Told of every exception entry, with the new mode's LR. Returns the
    // listener's id for drop_exception_listener (see listeners.h).
    virtual size_t on_exception(std::function<void(Exception e, uint32_t lr)> listener) = 0;
    virtual void drop_exception_listener(size_t id) = 0;
    // Told where the mode or state may have changed in a run (after an
    // exception return or an MSR, and as a run starts), for traces. Returns
    // the listener's id for drop_mode_listener.
    virtual size_t on_mode_change(std::function<void(uint32_t address)> listener) = 0;
    virtual void drop_mode_listener(size_t id) = 0;
    // Execution listeners cost a call per block while there are any.
    virtual void add_listener(ExecutionListener* l) = 0;
    virtual void remove_listener(ExecutionListener* l) = 0;

protected:
    ~CpuDebug() = default;
};

}  // namespace vboard
