// S3C44B0X I/O ports A..G (0x01D20000): pin functions (PCONx), data latches
// (PDATx), pull-ups (PUPx), SPUCR, and the external-interrupt detection of
// EINT0..EINT7 on PG0..PG7 (EXTINT, EXTINTPND). EINT4..7 share one source
// (EINT4/5/6/7 in INTPND), requested for as long as EXTINTPND holds a bit of a
// line that is in its EINT function; a handler that clears I_ISPC but not
// EXTINTPND is entered again, as on the chip.
//
// A pin's level is the output latch when the pin is an output, otherwise what
// the board drives onto it from outside (a device or a jumper wire), otherwise
// high through its pull-up, otherwise low. An alternate function's own signal
// (a UART line, an LCD data line) is not modelled as a level here.
//
// Devices wired to pins (a bit-banged bus, a panel's drive lines) and traces
// follow the levels through listeners, called at the access that changes one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "device.h"

namespace vboard {

class InterruptController;

enum class Port : int { A, B, C, D, E, F, G };
enum class Drive : uint8_t { Float, Low, High };

class IoPorts : public RegisterBlock {
public:
    static constexpr uint32_t kBase = 0x01D20000;
    static constexpr uint32_t kSize = 0x58;
    static constexpr int kPorts = 7;  // A..G

    IoPorts(Reporter& reporter, InterruptController& intc);

    const char* name() const override { return "IOPORT"; }
    void reset() override;
    void state(StateArchive& archive) override;
    // Every register changes only at events or with outside input.
    bool stable_read(uint32_t) const override { return true; }

    // Pin functions as the PCONx fields give them.
    enum class Function : uint8_t { Input, Output, Alt1, Alt2 };
    Function function(Port port, int pin) const;

    void drive(Port port, int pin, Drive d);
    bool level(Port port, int pin) const;
    static int pin_count(Port port);

    // Called once for every pin whose level changes, after the change, in the
    // order of the pins; a listener may read any level and drive other ports'
    // pins, but not its own port's: that port's listeners are still being told.
    // Returns the listener's id for drop_listener, which whoever listens
    // calls before it goes; not from inside a listener, while they are
    // being called.
    using PinListener = std::function<void(Port port, int pin, bool level)>;
    size_t listen(PinListener listener);
    void drop_listener(size_t id);

private:
    uint32_t on_read(uint32_t offset, uint32_t value) override;
    void on_write(uint32_t offset, uint32_t old, uint32_t value) override;
    uint32_t read_data(Port p) const;
    // Port G's levels before the change in was_levels.
    void detect_external_interrupts(uint32_t was_levels);
    void levels_changed(Port p);

    InterruptController& intc_;
    std::array<std::array<Drive, 16>, kPorts> drive_{};  // what outside drives onto each pin
    std::array<bool, 8> eint_armed_{};
    std::array<uint32_t, kPorts> levels_{};
    std::vector<PinListener> listeners_;  // a dropped one stays as an empty slot
    int notifying_ = 0;
};

}  // namespace vboard
