// The touch panel on port E, PG2 and the A/D inputs, with the ports set up
// as the phone sets them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adc.h"
#include "clock.h"
#include "clock_power.h"
#include "interrupt_controller.h"
#include "io_ports.h"
#include "strict_reports.h"
#include "touch_panel.h"

namespace vboard {
namespace {

constexpr uint32_t PCONE = 0x28, PDATE = 0x2C, PUPE = 0x30, PCONG = 0x40, PDATG = 0x44;
constexpr uint32_t ADCCON = 0x00;
constexpr uint32_t kIdle = 0xB0, kMeasureX = 0x60, kMeasureY = 0x90;
constexpr uint32_t kAin1 = 1 << 2, kAin0 = 0;

// The panel, the converter and the ports, set up as the phone sets them.
struct TouchBoard {
    explicit TouchBoard(int noise = 0) : panel{clock, ports, adc, TouchPanelConfig{80, 940, 80, 940, noise, 1}} {
        ports.write(PCONE, 0x255A9, 4);  // PE4..PE7 outputs
        ports.write(PUPE, 0x1FB, 4);
        ports.write(PCONG, 0xF5FF, 4);  // PG2 in its EINT2 function, pulled up
        ports.write(PDATE, kIdle, 4);
    }
    // Sets the drive lines, waits as the firmware does for the plate, converts.
    uint32_t convert(uint32_t pattern, uint32_t input, Cycles settle = from_ms(10)) {
        ports.write(PDATE, pattern, 4);
        advance(settle);
        adc.write(ADCCON, input | 1, 4);
        advance(adc.conversion_cycles());
        return adc.read(0x08, 4);
    }
    void advance(Cycles c) {
        clock.advance(c);
        clock.run_due();
    }
    bool press_line() { return ports.read(PDATG, 4) & 0x4; }

    Clock clock;
    Reporter reporter{clock};
    // What the panel and the converter reported: nothing, in every test here.
    StrictReports reports{reporter};
    InterruptController intc{reporter};
    IoPorts ports{reporter, intc};
    ClockPower clock_power{reporter};
    Adc adc{reporter, clock, intc, clock_power};
    TouchPanel panel;
};

class Touch : public ::testing::Test, public TouchBoard {
protected:
    explicit Touch(int noise = 0) : TouchBoard(noise) {}
};

struct PointCase {
    const char* name;
    int column, row;
    uint32_t x, y;
    friend void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }
};

class TouchAt : public Touch, public ::testing::WithParamInterface<PointCase> {};

// The edges lie on the outermost pixels; Y grows upwards.
TEST_P(TouchAt, ReadsTheAxisOfThePoweredPlate) {
    const PointCase& c = GetParam();
    panel.touch(c.column, c.row);
    EXPECT_EQ(convert(kMeasureX, kAin1), c.x);
    EXPECT_EQ(convert(kMeasureY, kAin0), c.y);
}

INSTANTIATE_TEST_SUITE_P(Points, TouchAt,
                         ::testing::Values(PointCase{"top_left", 0, 0, 80, 940},
                                           PointCase{"top_right", 319, 0, 940, 940},
                                           PointCase{"bottom_left", 0, 239, 80, 80},
                                           PointCase{"bottom_right", 319, 239, 940, 80},
                                           PointCase{"centre", 160, 120, 511, 508}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DriveCase {
    const char* name;
    uint32_t pattern, input;
    bool touched;
};

class NoReading : public Touch, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(NoReading, WithoutItsPlatePoweredAnInputReadsNearZero) {
    const DriveCase& c = GetParam();
    if (c.touched) panel.touch(200, 50);
    EXPECT_LE(convert(c.pattern, c.input), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, NoReading,
    ::testing::Values(DriveCase{"x_in_idle", kIdle, kAin1, true}, DriveCase{"y_in_idle", kIdle, kAin0, true},
                      DriveCase{"y_while_x_powered", kMeasureX, kAin0, true},
                      DriveCase{"x_while_y_powered", kMeasureY, kAin1, true}, DriveCase{"x_all_low", 0x00, kAin1, true},
                      DriveCase{"y_all_high", 0xF0, kAin0, true}, DriveCase{"x_untouched", kMeasureX, kAin1, false},
                      DriveCase{"y_untouched", kMeasureY, kAin0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Touch, PressLineIsLowWhileTouchedInTheIdlePattern) {
    EXPECT_TRUE(press_line());
    panel.touch(10, 10);
    EXPECT_FALSE(press_line());
    ports.write(PDATE, kMeasureX, 4);
    EXPECT_TRUE(press_line()) << "the detection circuit is off while a plate is powered";
    ports.write(PDATE, kIdle, 4);
    EXPECT_FALSE(press_line());
    panel.move(300, 200);
    EXPECT_FALSE(press_line());
    panel.untouch();
    EXPECT_TRUE(press_line());
    panel.move(5, 5);
    EXPECT_TRUE(press_line()) << "moving without a press";
}

TEST_F(Touch, MoveSlidesAndOffScreenPositionsHoldToTheEdge) {
    panel.touch(0, 0);
    panel.move(319, 239);
    EXPECT_EQ(convert(kMeasureX, kAin1), 940u);
    panel.move(-40, 500);
    EXPECT_EQ(convert(kMeasureX, kAin1), 80u);
    EXPECT_EQ(convert(kMeasureY, kAin0), 80u);
}

// The plate charges with a time constant of 0.5 ms from the drive change;
// the sample is taken one ADC clock (2 cycles here) after the start.
TEST_F(Touch, APlateChargesAfterTheDriveChanges) {
    panel.touch(319, 0);
    ports.write(PDATE, kIdle, 4);
    EXPECT_EQ(convert(kMeasureX, kAin1, 0), 0u);
    ports.write(PDATE, kIdle, 4);
    EXPECT_EQ(convert(kMeasureX, kAin1, from_us(500) - 2), 594u) << "940 x (1 - 1/e)";
    EXPECT_EQ(convert(kMeasureX, kAin1, from_ms(5)), 940u) << "the same pattern again goes on charging";
    panel.untouch();
    panel.touch(319, 0);
    EXPECT_LT(convert(kMeasureX, kAin1, 0), 10u) << "a new touch charges from its start";
}

class NoisyTouch : public Touch {
protected:
    NoisyTouch() : Touch(3) {}
};

TEST_F(NoisyTouch, SamplesScatterAroundThePositionTheSameWayEveryRun) {
    panel.touch(160, 120);
    std::vector<uint32_t> first;
    for (int n = 0; n < 50; ++n) first.push_back(convert(kMeasureX, kAin1));
    uint32_t lo = *std::min_element(first.begin(), first.end());
    uint32_t hi = *std::max_element(first.begin(), first.end());
    EXPECT_GE(lo, 508u);
    EXPECT_LE(hi, 514u);
    EXPECT_GT(hi - lo, 3u) << "noise";

    // Another board, its samples taken at other times with the drive held.
    TouchBoard again(3);
    again.panel.touch(160, 120);
    again.ports.write(PDATE, kMeasureX, 4);
    again.advance(from_ms(10));
    for (uint32_t expected : first) {
        again.adc.write(ADCCON, kAin1 | 1, 4);
        again.advance(again.adc.conversion_cycles());
        ASSERT_EQ(again.adc.read(0x08, 4), expected);
    }
}

}  // namespace
}  // namespace vboard
