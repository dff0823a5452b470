// S3C44B0X clock and power management (0x01D80000): PLLCON, CLKCON, CLKSLOW,
// LOCKTIME. The board runs at 64 MHz; a PLL or slow-mode setting that gives
// another MCLK is reported, not modelled. CLKCON's gates are kept so that
// other blocks can ask whether their clock runs, and a block whose progress
// stops with its clock watches its gate. IDLE, SL_IDLE and STOP modes are not
// modelled.
#pragma once

#include <functional>
#include <vector>

#include "device.h"

namespace vboard {

class ClockPower : public RegisterBlock {
public:
    static constexpr uint32_t kBase = 0x01D80000;
    static constexpr uint32_t kSize = 0x10;

    // CLKCON bits of the peripheral clocks.
    enum Gate : uint32_t {
        kPWMTimer = 1u << 3,
        kZDMA = 1u << 4,
        kSIO = 1u << 5,
        kLCDC = 1u << 6,
        kBDMA = 1u << 7,
        kUART0 = 1u << 8,
        kUART1 = 1u << 9,
        kGPIO = 1u << 10,
        kRTC = 1u << 11,
        kADC = 1u << 12,
        kIIC = 1u << 13,
        kIIS = 1u << 14,
    };

    explicit ClockPower(Reporter& reporter);

    const char* name() const override { return "CLKPOW"; }
    void reset() override;
    void state(StateArchive& archive) override;
    // Every register changes only at events or with outside input.
    bool stable_read(uint32_t) const override { return true; }

    bool clock_on(Gate g) const;
    // A block touched with its clock gated off makes no progress: the
    // firmware would hang on the chip, so every run says so, naming the gate.
    void check_clocked(Gate g, const char* block) const;

    // Called when gate `g` changes: while the clock still runs when it stops
    // (the block brings itself up to that moment), once it runs when it
    // starts (the block resumes from then).
    using GateWatcher = std::function<void(bool on)>;
    void watch(Gate g, GateWatcher changed) { watchers_.push_back({g, std::move(changed)}); }

private:
    void on_write(uint32_t offset, uint32_t old, uint32_t value) override;
    void check_mclk();
    // CLKCON from `old` to what it holds now, the watchers told.
    void clkcon_changed(uint32_t old);

    struct Watcher {
        Gate gate;
        GateWatcher changed;
    };
    std::vector<Watcher> watchers_;
};

}  // namespace vboard
