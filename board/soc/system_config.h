// S3C44B0X system configuration: SYSCFG with NCACHBE0/1 (0x01C00000) and the
// system bus priority register SBUSCON (0x01C40000). Their values are kept and
// read back. SYSCFG's cache mode decides how much of the cache's memory at
// 0x10000000 is internal SRAM (8 KiB, 4 KiB or none, the lower half going to
// the cache first); the board maps it accordingly. The cache's effect on
// timing and the bus arbitration are not modelled (the board's timing
// assumes the cache off; enabling it is reported once).
#pragma once

#include <functional>

#include "device.h"
#include "register_field.h"

namespace vboard {

class SystemConfig : public RegisterBlock {
public:
    static constexpr uint32_t kBase = 0x01C00000;
    static constexpr uint32_t kSize = 0x0C;

    explicit SystemConfig(Reporter& reporter);
    const char* name() const override { return "SYSCFG"; }
    void reset() override;
    void state(StateArchive& archive) override;
    bool stable_read(uint32_t) const override { return true; }

    // Bytes of the cache's sets that the cache uses in this mode: 0, 4 or 8 KiB.
    uint32_t cache_bytes() const;
    void on_cache_mode(std::function<void()> listener) { cache_mode_changed_ = std::move(listener); }

    static constexpr Field kCM = bits(2, 1);  // cache mode: 00 SRAM, 01 4 KiB cache, 11 8 KiB cache

private:
    void on_write(uint32_t offset, uint32_t old, uint32_t value) override;
    static uint32_t cache_bytes(uint32_t syscfg);

    bool cache_reported_ = false;
    std::function<void()> cache_mode_changed_;
};

class BusPriority : public RegisterBlock {
public:
    static constexpr uint32_t kBase = 0x01C40000;
    static constexpr uint32_t kSize = 0x04;

    explicit BusPriority(Reporter& reporter);
    const char* name() const override { return "SBUSCON"; }
    void state(StateArchive& archive) override;
    bool stable_read(uint32_t) const override { return true; }
};

}  // namespace vboard
