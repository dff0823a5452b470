// The digit display latch on bank 1, behind its chip select on PB6.
#include <gtest/gtest.h>

#include "clock.h"
#include "digit_display.h"
#include "interrupt_controller.h"
#include "io_ports.h"
#include "strict_reports.h"

namespace vboard {
namespace {

constexpr uint32_t PCONB = 0x08;

class DigitModel : public ::testing::Test {
protected:
    Clock clock;
    Reporter reporter{clock};
    InterruptController intc{reporter};
    IoPorts ports{reporter, intc};
    DigitDisplay digit{reporter, ports};
    StrictReports reports{reporter};
};

TEST_F(DigitModel, LatchesThroughNgcs1Only) {
    ports.write(PCONB, 0x14F, 4);  // PB6 = nGCS1
    digit.write(0, 0x9F, 1);
    EXPECT_EQ(digit.segments(), "bc");
    EXPECT_TRUE(reports.empty()) << reports.listed();

    ports.write(PCONB, 0x10F, 4);  // PB6 an output
    digit.write(0, 0x03, 1);
    EXPECT_EQ(digit.latch(), 0x9F) << "the latch never saw its clock";
    reports.take("hardware rule: digit display latch written at 0x02140000 while PB6 is not nGCS1");
}

}  // namespace
}  // namespace vboard
