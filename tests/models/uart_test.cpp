// UART0 through its registers on a manual clock.
#include <gtest/gtest.h>

#include "clock.h"
#include "interrupt_controller.h"
#include "uart.h"

namespace vboard {
namespace {

constexpr uint32_t ULCON = 0x00, UCON = 0x04, UTRSTAT = 0x10, UERSTAT = 0x14, UTXH = 0x20, URXH = 0x24, UBRDIV = 0x28;

class UartModel : public ::testing::Test {
protected:
    Clock clock;
    Reporter reporter{clock};
    InterruptController intc{reporter};
    Uart uart{reporter, clock, intc, 0};
    std::string sent;
    std::vector<std::string> reports;

    void SetUp() override {
        reporter.set_sink([this](const std::string& l) { reports.push_back(l); });
        uart.on_transmit([this](uint8_t b) { sent += static_cast<char>(b); });
        uart.write(ULCON, 0x03, 4);
        uart.write(UBRDIV, 34, 4);
        uart.write(UCON, 0x05, 4);
    }
    void advance(Cycles c) {
        clock.advance(c);
        clock.run_due();
    }
};

TEST_F(UartModel, CharacterTimeFollowsUbrdivAndFrame) {
    EXPECT_EQ(uart.character_time(), 10u * 16 * 35);
    uart.write(ULCON, 0x07, 4);  // two stop bits
    EXPECT_EQ(uart.character_time(), 11u * 16 * 35);
    uart.write(ULCON, 0x2B, 4);  // odd parity, 8 bits
    EXPECT_EQ(uart.character_time(), 11u * 16 * 35);
}

TEST_F(UartModel, TransmitStatusAndTiming) {
    EXPECT_EQ(uart.read(UTRSTAT, 4), 0x6u);
    uart.write(UTXH, 'A', 1);
    EXPECT_EQ(uart.read(UTRSTAT, 4), 0x0u);
    advance(5600 - 1);
    EXPECT_EQ(sent, "");
    EXPECT_EQ(uart.read(UTRSTAT, 4), 0x0u);
    advance(1);
    EXPECT_EQ(sent, "A");
    EXPECT_EQ(uart.read(UTRSTAT, 4), 0x6u);
    EXPECT_EQ(intc.read(0x04, 4), 1u << 3) << "UTXD0 requested in interrupt-or-polling mode";
}

TEST_F(UartModel, WritingWhileBusyIsReportedAndLosesTheByte) {
    uart.write(UTXH, 'A', 1);
    uart.write(UTXH, 'B', 1);
    advance(5600);
    EXPECT_EQ(sent, "B");
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(UartModel, ReceiveBackToBackAndOverrun) {
    uart.host_send("xy");
    EXPECT_EQ(uart.read(UTRSTAT, 4) & 1, 0u);
    advance(5600);
    EXPECT_EQ(uart.read(UTRSTAT, 4) & 1, 1u);
    EXPECT_EQ(uart.read(URXH, 4), uint32_t('x'));
    EXPECT_EQ(uart.read(UTRSTAT, 4) & 1, 0u);
    advance(5600);
    EXPECT_EQ(uart.read(URXH, 4), uint32_t('y'));

    uart.host_send("12");
    advance(2 * 5600);
    EXPECT_EQ(uart.read(UERSTAT, 4) & 1, 1u) << "overrun";
    EXPECT_EQ(uart.read(UERSTAT, 4) & 1, 0u) << "cleared by reading";
    EXPECT_EQ(uart.read(URXH, 4), uint32_t('2'));
}

}  // namespace
}  // namespace vboard
