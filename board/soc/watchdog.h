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
    void reset() override;
    void state(StateArchive& archive) override;
    bool stable_read(uint32_t offset) const override { return offset != 0x08; }  // WTCNT counts

private:
    uint32_t on_read(uint32_t offset, uint32_t value) override;
    void on_write(uint32_t offset, uint32_t old, uint32_t value) override;
    static constexpr Field kEnable = bit(5);  // WTCON's timer enable
    static Cycles period(uint32_t wtcon);     // MCLK cycles per count
    // The count now, had WTCON held `wtcon` since the count started.
    uint32_t count(uint32_t wtcon) const;
    // Counts down from `count`, which WTCNT holds while the count stands.
    void restart(uint32_t count);
    void expire();

    Clock& clock_;
    InterruptController& intc_;
    std::function<void()> board_reset_;
    Event expiry_;
    Cycles started_ = 0;  // when WTCNT's value was the count
};

}  // namespace vboard
