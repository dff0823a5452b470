// S3C44B0X watchdog timer (0x01D30000): WTCON, WTDAT, WTCNT. The counter
// runs at MCLK / (prescaler + 1) / {16, 32, 64, 128}; at zero it requests the
// WDT interrupt and/or resets the board, as WTCON enables, and reloads from
// WTDAT. WTCNT is computed from the clock when read.
#pragma once

#include <functional>

#include "clock.h"
#include "device.h"
#include "register_field.h"

namespace vboard {

class InterruptController;

class Watchdog : public RegisterBlock {
public:
    static constexpr uint32_t kBase = 0x01D30000;
    static constexpr uint32_t kSize = 0x0C;

    Watchdog(Reporter& reporter, Clock& clock, InterruptController& intc, std::function<void()> board_reset);

    const char* name() const override { return "WDT"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    void state(StateArchive& archive) override;
    std::span<const RegisterName> registers() const override;
    bool stable_read(uint32_t offset) const override { return offset != 0x08; }  // WTCNT counts

private:
    bool running() const { return kEnable.in(wtcon_); }
    static constexpr Field kEnable = bit(5);  // WTCON's timer enable
    Cycles period() const;                    // MCLK cycles per count
    uint32_t count() const;
    void restart(uint32_t count);
    void expire();

    Clock& clock_;
    InterruptController& intc_;
    std::function<void()> board_reset_;
    Event expiry_;
    uint32_t wtcon_ = 0, wtdat_ = 0;
    uint32_t count_at_start_ = 0;  // WTCNT when the count (re)started or stopped
    Cycles started_ = 0;
};

}  // namespace vboard
