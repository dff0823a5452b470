// The system bus as the firmware sees it outside plain memory: the special
// register space and the external banks, decoded to the device that owns each
// address range. Memory (ROM, SDRAM) is mapped straight into the CPU.
#pragma once

#include <cstdint>
#include <vector>

#include "device.h"
#include "report.h"

namespace vboard {

class Bus {
public:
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

private:
    struct Range {
        uint32_t base;
        uint32_t size;
        Device* device;
    };
    const Range* find(uint32_t address);

    Reporter& reporter_;
    std::vector<Range> ranges_;
    const Range* last_ = nullptr;
    bool stable_reads_ = true;
};

}  // namespace vboard
