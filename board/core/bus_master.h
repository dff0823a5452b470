// Memory as the chip's bus masters other than the CPU reach it: the LCD
// controller's frame fetch and the DMA channels. Reads and writes of 1, 2 or
// 4 bytes, little endian; where no memory answers, nothing is read or
// written and the master decides what that means for it.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

namespace vboard {

class BusMaster {
public:
    virtual ~BusMaster() = default;
    virtual std::optional<uint32_t> read(uint32_t address, unsigned size) = 0;
    // False where no writable memory answers.
    virtual bool write(uint32_t address, uint32_t value, unsigned size) = 0;
};

// Host memory found through a function that gives the bytes behind an
// address, or null (for a write: null for read-only memory too).
class HostBusMaster : public BusMaster {
public:
    using Locate = std::function<uint8_t*(uint32_t address, unsigned size, bool write)>;
    explicit HostBusMaster(Locate locate) : locate_(std::move(locate)) {}

    // Told of every write that reached memory, after it.
    void on_write(std::function<void(uint32_t address, unsigned size)> watch) { watch_ = std::move(watch); }

    std::optional<uint32_t> read(uint32_t address, unsigned size) override {
        const uint8_t* at = locate_(address, size, false);
        if (!at) return std::nullopt;
        uint32_t v = 0;
        std::memcpy(&v, at, size);
        return v;
    }
    bool write(uint32_t address, uint32_t value, unsigned size) override {
        uint8_t* at = locate_(address, size, true);
        if (!at) return false;
        std::memcpy(at, &value, size);
        if (watch_) watch_(address, size);
        return true;
    }

private:
    Locate locate_;
    std::function<void(uint32_t, unsigned)> watch_;
};

}  // namespace vboard
