// S3C44B0X A/D converter (0x01D40000): ADCCON, ADCPSR, ADCDAT; eight inputs
// AIN0..AIN7 and a 10-bit result.
//
// ADCCON bit 0 starts a conversion: the converter takes the start one ADC
// clock later, and from then bit 0 reads 0 and the end-of-conversion flag
// (bit 6) reads 0; 16 ADC clocks after that the flag reads 1 and ADCDAT
// holds the result. One ADC clock is MCLK / (2 x (ADCPSR + 1)), taken at the
// start. The input selected in bits 4..2 is sampled when the conversion
// starts; its level (a fraction of the reference) gives the result,
// 0..1023. An input with nothing connected reads 0. The end of a conversion
// requests the ADC interrupt.
//
// A start written while the converter sleeps (bit 5) or its clock is off in
// CLKCON begins nothing and is reported; bit 0 then keeps its 1 until a write
// clears it, as the firmware would see on the chip, where such a start never
// ends. Sleep set during a conversion abandons it (the flag stays 0).
//
// The clock gated off in the middle of a conversion holds it where it is;
// it goes on when the clock runs again.
//
// Not modelled: a conversion started by reading ADCDAT (READ_START, bit 1;
// reported when selected).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>

#include "clock.h"
#include "device.h"

namespace vboard {

class ClockPower;
class InterruptController;

class Adc : public RegisterBlock {
public:
    static constexpr uint32_t kBase = 0x01D40000;
    static constexpr uint32_t kSize = 0x0C;
    static constexpr int kInputs = 8;
    static constexpr uint32_t kMaxResult = 1023;

    // The level on an input as a fraction of the reference voltage at the
    // cycle a conversion samples it; outside 0..1 the result saturates.
    using Input = std::function<double(Cycles at)>;

    Adc(Reporter& reporter, Clock& clock, InterruptController& intc, ClockPower& clock_power);
    Adc(const Adc&) = delete;
    Adc& operator=(const Adc&) = delete;

    const char* name() const override { return "ADC"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    void state(StateArchive& archive) override;
    // Bit 0, the flag and ADCDAT change only at the conversion's events.
    bool stable_read(uint32_t) const override { return true; }

    void connect(int input, Input level) { inputs_[input] = std::move(level); }

    // MCLK cycles from the start bit to the flag with the current prescaler.
    Cycles conversion_cycles() const { return 17 * adc_clock(); }

private:
    uint32_t on_read(uint32_t offset, uint32_t value) override;
    void on_write(uint32_t offset, uint32_t old, uint32_t value) override;
    Cycles adc_clock() const;
    bool clocked() const;
    void gate_changed(bool on);
    void begin(Cycles late);
    void end();
    uint32_t sample(Cycles at);

    Clock& clock_;
    InterruptController& intc_;
    ClockPower& clock_power_;
    Event begin_, end_;
    // With the clock off: how far each pending event was, in MCLK cycles.
    std::array<std::optional<Cycles>, 2> held_{};
    std::array<Input, kInputs> inputs_;
    bool flag_ = false;  // ADCCON's end of conversion
    uint32_t sampled_ = 0;
};

}  // namespace vboard
