// What every memory-mapped block offers the bus: register reads and writes at
// an offset from its base, with the access size in bytes, a reset, and the
// saving and loading of its state for a snapshot.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "report.h"
#include "state_archive.h"

namespace vboard {

// How the CPU may use a register.
enum class Access : uint8_t {
    ReadWrite,
    ReadOnly,         // a write is reported and changes nothing
    Observation,      // read only; a write changes nothing and is not reported
    WriteOneToClear,  // each 1 written clears that bit
    ClearOnRead,      // read only, and a read clears it
    WriteOnly,        // a read is reported and gives 0
};

// An observation register (a timer's count as it runs) is read only, yet a
// program that clears a block by writing 0 to each of its registers in turn
// writes it too; the chip ignores that, and so does the board, without a
// report.
//
// One register of a block: its offset in the block, its name in the chip's
// manual, its value after reset, the bits a write changes, how it may be
// used, and whether reading it changes the block's state (a clear-on-read
// register always does). Devices that are
// not register blocks give only the offset and the name.
struct Register {
    uint32_t offset;
    const char* name;
    uint32_t reset = 0;
    uint32_t writable = 0;
    Access access = Access::ReadWrite;
    bool read_changes_state = false;
};

class Device : public Stateful {
public:
    virtual const char* name() const = 0;
    virtual uint32_t read(uint32_t offset, unsigned size) = 0;
    virtual void write(uint32_t offset, uint32_t value, unsigned size) = 0;
    virtual void reset() = 0;
    // Saves or loads everything that decides the block's future, in a
    // section of its name: a snapshot of the board holds every block's.
    void state(StateArchive& archive) override = 0;
    // Whether reading at `offset` gives the same value, and leaves the same
    // state, on every read until the next event on the clock or the next
    // input from outside. A polling loop that reads only such registers may
    // be skipped to the next event (see Cpu). Counters computed from the clock
    // are not stable.
    virtual bool stable_read(uint32_t /*offset*/) const { return false; }
    // Whether reading at `offset` changes the block's state (a data register
    // that a read empties, a status that a read clears): a debugger's look
    // leaves such registers alone unless asked.
    virtual bool read_changes_state(uint32_t /*offset*/) const { return false; }
    // The block's registers, for traces and the debugger: one table per block,
    // the one its model decodes offsets with.
    virtual std::span<const Register> registers() const { return {}; }
    // The name of the register at `offset`; null where the table has none.
    virtual const char* register_name(uint32_t offset) const {
        for (const Register& r : registers())
            if (r.offset == offset) return r.name;
        return nullptr;
    }
};

// A block of 32-bit registers described by one constant table. The block
// owns the registers' values and applies each row: the reset value, the
// writable bits and the kind of access. Every block reports wrong accesses
// the same way, as guest errors naming the register: an offset the table
// has not, a write to a read-only register, a read of a write-only one. A
// model adds only what an access causes.
class RegisterBlock : public Device {
public:
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    // Every register back to its reset value; a model that overrides this
    // calls it first and then resets its own state.
    void reset() override;
    bool read_changes_state(uint32_t offset) const override {
        int i = row(offset);
        return i >= 0 && (table_[i].read_changes_state || table_[i].access == Access::ClearOnRead);
    }
    std::span<const Register> registers() const override { return table_; }
    const char* register_name(uint32_t offset) const override {
        int i = row(offset);
        return i >= 0 ? table_[i].name : nullptr;
    }
    // The registers' values in the order of registers(), as they are held
    // (for a snapshot of the block).
    std::span<uint32_t> register_values() { return values_; }
    std::span<const uint32_t> register_values() const { return values_; }
    // For a snapshot: the registers' values, first in each block's state().
    void registers_state(StateArchive& archive) {
        for (uint32_t& v : values_) archive.io(v);
    }

protected:
    // `table`: static, one row per register, at distinct word offsets.
    RegisterBlock(Reporter& reporter, std::span<const Register> table);

    // The value held for the register at `offset`, which is in the table.
    uint32_t& reg(uint32_t offset) { return values_[rows_[offset >> 2] - 1]; }
    uint32_t reg(uint32_t offset) const { return values_[rows_[offset >> 2] - 1]; }

    // A read of a readable register: returns what it gives, by default the
    // value held (`value`). Counters and status computed from the model's
    // state, and what a read causes, go here.
    virtual uint32_t on_read(uint32_t /*offset*/, uint32_t value) { return value; }
    // A write to a writable register, after the row has applied it: the
    // value held is now reg(offset), `old` the one before, and `value` what
    // the CPU wrote.
    virtual void on_write(uint32_t /*offset*/, uint32_t /*old*/, uint32_t /*value*/) {}

    Reporter& reporter_;

private:
    // The row of the register at `offset`, or -1.
    int row(uint32_t offset) const {
        if (offset & 3 || (offset >> 2) >= rows_.size()) return -1;
        return int(rows_[offset >> 2]) - 1;
    }

    std::span<const Register> table_;
    std::vector<uint32_t> values_;
    std::vector<uint8_t> rows_;  // offset / 4 -> row + 1; 0 where there is no register
};

}  // namespace vboard
