// The L3 control bus as the codec sees it on the chip's port pins: L3DATA on
// PA9, L3MODE on PB4, L3CLOCK on PB5. Bits are taken at rising L3CLOCK
// edges, least significant first; eight make a byte, an address byte while
// L3MODE is low, a data byte while it is high. A change of L3MODE starts a
// new byte: bits taken before it that make no whole byte are dropped (as the
// edge that the port set-up makes when it raises L3CLOCK and L3MODE
// together).
//
// In strict mode a byte the codec takes is reported when one of its clock
// phases was shorter than 250 ns, or L3DATA or L3MODE changed less than
// 190 ns before one of its rising edges, and so is an L3MODE change less
// than 190 ns after a byte's last rising edge (the codec's minimum L3
// timings).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "clock.h"
#include "io_ports.h"
#include "report.h"

namespace vboard {

class L3Bus : public Stateful {
public:
    static constexpr double kMinClockPhaseNs = 250;
    static constexpr double kMinSetUpNs = 190;
    static constexpr double kMinModeHoldNs = 190;

    L3Bus(Reporter& reporter, const Clock& clock, IoPorts& ports);

    using ByteSink = std::function<void(uint8_t byte, bool address)>;
    void on_byte(ByteSink sink) { sink_ = std::move(sink); }
    // The times of the last edges and the byte being taken.
    void state(StateArchive& archive) override;

private:
    void pin_changed(Port port, int pin, bool level);
    void rising_edge();
    void check_mode_hold(Cycles now);
    void check(double ns, double min, const char* what);

    Reporter& reporter_;
    const Clock& clock_;
    IoPorts& ports_;
    ByteSink sink_;
    Cycles data_changed_ = 0, mode_changed_ = 0, clock_rose_ = 0, clock_fell_ = 0;
    uint8_t shift_ = 0;
    unsigned bits_ = 0;
    std::string violation_;  // the first timing fault of the byte being taken
    // The byte whose last rising edge was the latest, until the next edge.
    std::optional<std::pair<uint8_t, bool>> last_byte_;
};

}  // namespace vboard
