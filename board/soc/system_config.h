// S3C44B0X system configuration: SYSCFG with NCACHBE0/1 (0x01C00000) and the
// system bus priority register SBUSCON (0x01C40000). Their values are kept and
// read back; the cache and the bus arbitration themselves are not modelled
// (the board's timing assumes the cache off).
#pragma once

#include "device.h"

namespace vboard {

class SystemConfig : public RegisterBlock {
public:
    static constexpr uint32_t kBase = 0x01C00000;
    static constexpr uint32_t kSize = 0x0C;

    explicit SystemConfig(Reporter& reporter) : RegisterBlock(reporter) { reset(); }
    const char* name() const override { return "SYSCFG"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    bool stable_read(uint32_t) const override { return true; }

private:
    uint32_t syscfg_ = 0, ncachbe0_ = 0, ncachbe1_ = 0;
};

class BusPriority : public RegisterBlock {
public:
    static constexpr uint32_t kBase = 0x01C40000;
    static constexpr uint32_t kSize = 0x04;

    explicit BusPriority(Reporter& reporter) : RegisterBlock(reporter) { reset(); }
    const char* name() const override { return "SBUSCON"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override { sbuscon_ = 0x80001B1B; }
    bool stable_read(uint32_t) const override { return true; }

private:
    uint32_t sbuscon_ = 0;
};

}  // namespace vboard
