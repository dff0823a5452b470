// The one-digit seven-segment display: a byte-wide write-only latch on bank 1
// at 0x02140000, one bit per segment, active low. Bits 7..0: a, b, c, dp, d,
// e, g, f.
//
// The latch is clocked by bank 1's chip select nGCS1, which reaches it only
// with PB6 in its nGCS1 function: without it a write never reaches the latch
// (a hardware rule in strict mode). Not modelled: bus timing (wait states of
// bank 1).
#pragma once

#include <string>

#include "device.h"
#include "io_ports.h"

namespace vboard {

class DigitDisplay : public Device {
public:
    static constexpr uint32_t kBase = 0x02140000;
    static constexpr uint32_t kSize = 0x1000;

    DigitDisplay(Reporter& reporter, const IoPorts& ports) : reporter_(reporter), ports_(ports) {}

    const char* name() const override { return "DIGIT"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    // The latch keeps its value across a reset of the chip; it powers up dark.
    void reset() override {}
    std::span<const Register> registers() const override;
    void state(StateArchive& archive) override;

    uint8_t latch() const { return latch_; }
    // Lit segments as letters "abcdefg" plus "." for the point, e.g. "bc" for 1.
    std::string segments() const;

private:
    Reporter& reporter_;
    const IoPorts& ports_;
    uint8_t latch_ = 0xFF;
};

}  // namespace vboard
