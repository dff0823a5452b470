// What every memory-mapped block offers the bus: register reads and writes at
// an offset from its base, with the access size in bytes, a reset, and the
// saving and loading of its state for a snapshot.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "report.h"
#include "state_archive.h"

namespace vboard {

// A register's offset in its block and its name in the chip's manual.
struct RegisterName {
    uint32_t offset;
    const char* name;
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
    virtual std::span<const RegisterName> registers() const { return {}; }
    // The name of the register at `offset`; null where the table has none.
    const char* register_name(uint32_t offset) const {
        for (const RegisterName& r : registers())
            if (r.offset == offset) return r.name;
        return nullptr;
    }
};

// A block of 32-bit registers: reports offsets that the chip does not have.
class RegisterBlock : public Device {
protected:
    explicit RegisterBlock(Reporter& reporter) : reporter_(reporter) {}

    uint32_t bad_read(uint32_t offset) {
        reporter_.guest_error(std::string(name()) + ": read of unknown register at offset " + hex32(offset));
        return 0;
    }
    void bad_write(uint32_t offset, uint32_t value) {
        reporter_.guest_error(std::string(name()) + ": write of " + hex32(value) + " to unknown register at offset " +
                              hex32(offset));
    }
    void read_only(uint32_t offset, uint32_t value) {
        reporter_.guest_error(std::string(name()) + ": write of " + hex32(value) + " to read-only register at offset " +
                              hex32(offset));
    }

    Reporter& reporter_;
};

}  // namespace vboard
