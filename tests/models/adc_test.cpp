// The A/D converter through its registers on a manual clock.
#include <gtest/gtest.h>

#include "adc.h"
#include "clock.h"
#include "clock_power.h"
#include "interrupt_controller.h"
#include "strict_reports.h"

namespace vboard {
namespace {

constexpr uint32_t ADCCON = 0x00, ADCPSR = 0x04, ADCDAT = 0x08, CLKCON = 0x04;
constexpr uint32_t kStart = 0x01, kSleep = 0x20, kFlag = 0x40;

class AdcModel : public ::testing::Test {
protected:
    void SetUp() override {
        for (int n = 0; n < Adc::kInputs; ++n) adc.connect(n, [n](Cycles) { return (100.0 + n) / 1023; });
    }
    void advance(Cycles c) {
        clock.advance(c);
        clock.run_due();
    }

    Clock clock;
    Reporter reporter{clock};
    InterruptController intc{reporter};
    ClockPower clock_power{reporter};
    Adc adc{reporter, clock, intc, clock_power};
    StrictReports reports{reporter};
};

struct TimingCase {
    uint32_t prescaler;
    Cycles adc_clock;  // MCLK cycles
};

class AdcTiming : public AdcModel, public ::testing::WithParamInterface<TimingCase> {};

// The start is taken one ADC clock after the write; the flag sets 16 ADC
// clocks later, with the selected input's result.
TEST_P(AdcTiming, StartBitThenFlagAtThePrescalersRate) {
    const TimingCase& c = GetParam();
    adc.write(ADCPSR, c.prescaler, 4);
    adc.write(ADCCON, 3 << 2, 4);  // AIN3, awake
    adc.write(ADCCON, (3 << 2) | kStart, 4);
    EXPECT_EQ(adc.conversion_cycles(), 17 * c.adc_clock);
    advance(c.adc_clock - 1);
    EXPECT_EQ(adc.read(ADCCON, 4) & (kStart | kFlag), kStart);
    advance(1);
    EXPECT_EQ(adc.read(ADCCON, 4) & (kStart | kFlag), 0u);
    advance(16 * c.adc_clock - 1);
    EXPECT_EQ(adc.read(ADCCON, 4) & kFlag, 0u);
    EXPECT_EQ(adc.read(ADCDAT, 4), 0u);
    EXPECT_EQ(intc.pending() & 1, 0u);
    advance(1);
    EXPECT_EQ(adc.read(ADCCON, 4), (3u << 2) | kFlag);
    EXPECT_EQ(intc.pending() & 1, 1u) << "the ADC interrupt";
    EXPECT_EQ(adc.read(ADCDAT, 4), 103u);
}

INSTANTIATE_TEST_SUITE_P(Prescalers, AdcTiming,
                         ::testing::Values(TimingCase{0, 2}, TimingCase{19, 40}, TimingCase{255, 512}));

TEST_F(AdcModel, TheFlagOfTheLastConversionStaysUntilTheNextStarts) {
    adc.write(ADCCON, 0, 4);
    adc.write(ADCCON, kStart, 4);
    advance(adc.conversion_cycles());
    adc.write(ADCCON, adc.read(ADCCON, 4) | kStart, 4);
    EXPECT_EQ(adc.read(ADCCON, 4) & (kStart | kFlag), kStart | kFlag) << "not started yet";
    advance(2);
    EXPECT_EQ(adc.read(ADCCON, 4) & (kStart | kFlag), 0u);
}

TEST_F(AdcModel, ResultsSaturateAtTenBits) {
    adc.connect(0, [](Cycles) { return 1.5; });
    adc.connect(1, [](Cycles) { return -0.2; });
    for (uint32_t input : {0u, 1u}) {
        adc.write(ADCCON, (input << 2) | kStart, 4);
        advance(adc.conversion_cycles());
        EXPECT_EQ(adc.read(ADCDAT, 4), input == 0 ? 1023u : 0u);
    }
}

struct NoStartCase {
    const char* name;
    uint32_t clkcon;
    uint32_t adccon;
    const char* report;
    unsigned accesses_with_clock_off;  // the write and the read, each reported too
};

class AdcNoStart : public AdcModel, public ::testing::WithParamInterface<NoStartCase> {};

TEST_P(AdcNoStart, BeginsNothingAndSaysWhy) {
    const NoStartCase& c = GetParam();
    clock_power.write(CLKCON, c.clkcon, 4);
    adc.write(ADCCON, c.adccon | kStart, 4);
    advance(from_ms(1));
    EXPECT_EQ(adc.read(ADCCON, 4) & (kStart | kFlag), kStart);
    reports.take(c.report);
    for (unsigned n = 0; n < c.accesses_with_clock_off; ++n)
        reports.take("ADC: register accessed with its clock off (CLKCON bit 12 clear)");
}

INSTANTIATE_TEST_SUITE_P(Cases, AdcNoStart,
                         ::testing::Values(NoStartCase{"asleep", 0x7FF8, kSleep, "while the converter sleeps", 0},
                                           NoStartCase{"clock_off", 0x6FF8, 0, "while the ADC's clock is off", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdcModel, SleepAbandonsAConversion) {
    adc.write(ADCCON, kStart, 4);
    advance(10);
    adc.write(ADCCON, kSleep, 4);
    advance(from_ms(1));
    EXPECT_EQ(adc.read(ADCCON, 4) & (kStart | kFlag), 0u);
    reports.take("put to sleep during a conversion");
}

}  // namespace
}  // namespace vboard
