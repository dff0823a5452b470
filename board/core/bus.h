// The system bus as the firmware sees it outside plain memory: the special
// register space and the external banks, decoded to the device that owns each
// address range. Memory (ROM, SDRAM) is mapped straight into the CPU.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "device.h"
#include "report.h"

namespace vboard {

class Bus {
public:
    // One register access, for traces and watchpoints.
    struct Access {
        uint32_t address;
        uint32_t value;
        unsigned size;
        bool write;
        const Device* device;  // null where nothing is attached
        uint32_t offset;       // in the device
    };
    using Observer = std::function<void(const Access&)>;
    struct Range {
        uint32_t base;
        uint32_t size;
        Device* device;
    };

    explicit Bus(Reporter& reporter) : reporter_(reporter) {}

    // Devices are attached once, at board construction; ranges do not overlap.
    void attach(uint32_t base, uint32_t size, Device& device);

    uint32_t read(uint32_t address, unsigned size);
    // The reads since the last call were all stable (Device::stable_read).
    bool take_stable_reads() {
        bool stable = stable_reads_;
        stable_reads_ = true;
        return stable;
    }
    void write(uint32_t address, uint32_t value, unsigned size);

    // Called at every read, with the value read, and at every write before
    // its block takes it: a trace shows the write before what it causes.
    // Returns the observer's id for drop_observer, which whoever observes
    // calls before it goes; not from inside an observer, while they are
    // being called.
    size_t observe(Observer observer);
    void drop_observer(size_t id);
    // A debugger's read of a word: without reports, observers or a change of
    // state (null when the register's read would change it and `effects`
    // is false, or nothing is there).
    std::optional<uint32_t> peek(uint32_t address, bool effects);
    // The blocks attached, in address order.
    std::span<const Range> ranges() const { return ranges_; }
    const Range* find(uint32_t address);

private:
    void notify(uint32_t address, uint32_t value, unsigned size, bool write, const Range* r) {
        Access a{address, value, size, write, r ? r->device : nullptr, r ? address - r->base : 0};
        ++notifying_;
        for (size_t i = 0; i < observers_.size(); ++i)
            if (observers_[i]) observers_[i](a);
        --notifying_;
    }

    Reporter& reporter_;
    std::vector<Range> ranges_;
    const Range* last_ = nullptr;
    bool stable_reads_ = true;
    std::vector<Observer> observers_;  // a dropped one stays as an empty slot
    int notifying_ = 0;
};

}  // namespace vboard
