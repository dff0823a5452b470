// UART0 through its registers on a manual clock, with the console terminal
// at 115200 8N1 on its far end.
#include <gtest/gtest.h>

#include <functional>

#include "clock.h"
#include "clock_power.h"
#include "interrupt_controller.h"
#include "io_ports.h"
#include "uart.h"

namespace vboard {
namespace {

constexpr uint32_t ULCON = 0x00, UCON = 0x04, UTRSTAT = 0x10, UERSTAT = 0x14, UTXH = 0x20, URXH = 0x24, UBRDIV = 0x28;
// Offsets count from each device's own base, so UCON, CLKCON and INTPND can all be 0x04: the
// object being accessed decides which register is meant.
constexpr uint32_t CLKCON = 0x04, PCONE = 0x28, INTPND = 0x04, I_ISPC = 0x24;
// Two bits per pin: 10 in bits 3:2 gives PE1 its TXD function, 10 in bits 5:4 gives PE2 RXD. The
// value 01 makes a pin an output.
constexpr uint32_t kUartPins = 0x28;      // PE1 TXD0, PE2 RXD0
// A bit lasts 16 × (UBRDIV + 1) cycles, here 560, so a ten-bit character takes 5600.
constexpr Cycles kBit = 16 * 35;          // UBRDIV 34
constexpr Cycles kCharacter = 10 * kBit;  // 8N1

class UartModel : public ::testing::Test {
public:  // the parts, for the tables of cases below
    Clock clock;
    Reporter reporter{clock};
    InterruptController intc{reporter};
    IoPorts ports{reporter, intc};
    ClockPower clock_power{reporter};
    Uart uart{reporter, clock, intc, clock_power, ports, 0, LineSetting{}};
    std::string shown;
    std::vector<std::string> reports;

    // The sinks go in before the first register write, so a report raised by the set-up itself is
    // counted too. 0x05 in UCON turns on both directions: 0x01 alone only receives and 0x04 only
    // transmits.
    void SetUp() override {
        reporter.set_sink([this](const std::string& l) { reports.push_back(l); });
        uart.on_transmit([this](uint8_t b) { shown += static_cast<char>(b); });
        ports.write(PCONE, kUartPins, 4);
        uart.write(ULCON, 0x03, 4);
        uart.write(UBRDIV, 34, 4);
        uart.write(UCON, 0x05, 4);
    }
    // Sets the clock to each event's own time before running it, so its handler sees the exact
    // cycle. An event due on the last cycle still runs, as does one that a handler adds within the
    // span; the tests that look one cycle early and then on the cycle depend on this.
    void advance(Cycles c) {
        Cycles end = clock.now() + c;
        while (clock.next_due() <= end) {
            clock.set_now(clock.next_due());
            clock.run_due();
        }
        clock.set_now(end);
    }
    // Polls UTRSTAT as a driver would: bit 1 says the buffer can take a byte, bit 2 that the shift
    // register is empty as well. There is no timeout, so both bits must come back even while the
    // line is blocked, or the loops would never end.
    void send(const std::string& bytes) {
        for (char c : bytes) {
            while (!(uart.read(UTRSTAT, 4) & 2)) advance(1);
            uart.write(UTXH, static_cast<uint8_t>(c), 1);
        }
        while (!(uart.read(UTRSTAT, 4) & 4)) advance(1);
        advance(2 * kCharacter);  // for the terminal's own stop bit
    }
};

// What keeps a byte off the line, and how the firmware puts it right.
struct Blocker {
    const char* name;
    std::function<void(UartModel&)> block, unblock;
    const char* report;
    friend void PrintTo(const Blocker& b, std::ostream* os) { *os << b.name; }
};

// Each entry breaks one condition and leaves the others working, so the report can name just that
// one: 0x24 makes PE1 an output but keeps PE2 on RXD.
const Blocker kTransmitBlockers[] = {
    {"transmit_mode_off", [](UartModel& t) { t.uart.write(UCON, 0x01, 4); },
     [](UartModel& t) { t.uart.write(UCON, 0x05, 4); }, "the transmitter is off in UCON"},
    {"clock_off", [](UartModel& t) { t.clock_power.write(CLKCON, 0x7FF8 & ~0x100u, 4); },
     [](UartModel& t) { t.clock_power.write(CLKCON, 0x7FF8, 4); }, "the UART's clock is off in CLKCON"},
    {"pin_not_txd", [](UartModel& t) { t.ports.write(PCONE, 0x24, 4); },  // PE1 an output
     [](UartModel& t) { t.ports.write(PCONE, kUartPins, 4); }, "PE1 is not in its TXD function in PCONE"},
};

class UartTransmitBlocked : public UartModel, public ::testing::WithParamInterface<Blocker> {};

TEST_P(UartTransmitBlocked, NothingIsSentAndItIsReportedOnce) {
    GetParam().block(*this);
    send("ab");
    EXPECT_EQ(shown, "");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(GetParam().report), std::string::npos) << reports[0];
    GetParam().unblock(*this);
    // The bytes lost while blocked are not kept for later: only this one comes out.
    send("c");
    EXPECT_EQ(shown, "c");
    EXPECT_EQ(reports.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UartTransmitBlocked, ::testing::ValuesIn(kTransmitBlockers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UartModel, TwoBytesBackToBackGoOutOneAfterTheOther) {
    EXPECT_EQ(uart.read(UTRSTAT, 4), 0x6u);
    uart.write(UTXH, 'A', 1);
    EXPECT_EQ(uart.read(UTRSTAT, 4), 0x2u) << "in the shift register at once: the buffer is free";
    EXPECT_EQ(intc.read(INTPND, 4), 1u << 3) << "UTXD0 requested as the buffer empties";
    // Acknowledged so that the next request can be told apart; left pending, it would still show
    // while B waits in the buffer.
    intc.write(I_ISPC, 1u << 3, 4);
    uart.write(UTXH, 'B', 1);
    EXPECT_EQ(uart.read(UTRSTAT, 4), 0x0u);
    advance(kCharacter - 1);
    EXPECT_EQ(uart.read(UTRSTAT, 4), 0x0u);
    EXPECT_EQ(intc.read(INTPND, 4), 0u);
    advance(1);
    EXPECT_EQ(uart.read(UTRSTAT, 4), 0x2u) << "B moved to the shift register as A's stop bit ended";
    EXPECT_EQ(intc.read(INTPND, 4), 1u << 3);
    EXPECT_EQ(shown, "A");
    // B's frame is timed from the end of A's, not from its own write, so the pair takes 2 × 5600 =
    // 11200 cycles without a gap.
    advance(kCharacter - 1);
    EXPECT_EQ(uart.read(UTRSTAT, 4), 0x2u);
    advance(1);
    EXPECT_EQ(uart.read(UTRSTAT, 4), 0x6u);
    EXPECT_EQ(shown, "AB");
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(UartModel, AWriteWhileTheBufferIsFullOverwritesIt) {
    uart.write(UTXH, 'A', 1);
    uart.write(UTXH, 'B', 1);
    // A is already in the shift register, so B is the byte waiting in the buffer and the one that
    // C replaces.
    uart.write(UTXH, 'C', 1);
    advance(3 * kCharacter);
    EXPECT_EQ(shown, "AC");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("0x42 overwritten by 0x43"), std::string::npos) << reports[0];
}

// `bits` counts the whole frame: start, data, parity if there is one, and stop bits. ULCON 0x26
// splits into 10 (7 data bits), 1 (2 stop bits) and 100 (odd parity), giving 1 + 7 + 1 + 2 = 11;
// at UBRDIV 0 that is 11 × 16 × 1 = 176 cycles.
struct FrameCase {
    uint32_t ulcon, ubrdiv;
    Cycles bits;
    friend void PrintTo(const FrameCase& c, std::ostream* os) { *os << "ULCON " << c.ulcon << " UBRDIV " << c.ubrdiv; }
};

class UartFrame : public UartModel, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(UartFrame, TheTransmitterEmptiesAfterTheFrameOfUlcon) {
    const FrameCase& c = GetParam();
    uart.write(ULCON, c.ulcon, 4);
    uart.write(UBRDIV, c.ubrdiv, 4);
    uart.write(UTXH, 0x55, 1);
    Cycles frame = c.bits * 16 * (c.ubrdiv + 1);
    advance(frame - 1);
    EXPECT_EQ(uart.read(UTRSTAT, 4) & 4, 0u);
    advance(1);
    EXPECT_EQ(uart.read(UTRSTAT, 4) & 4, 4u);
}

INSTANTIATE_TEST_SUITE_P(Formats, UartFrame,
                         ::testing::Values(FrameCase{0x03, 34, 10},     // 8N1
                                           FrameCase{0x00, 34, 7},      // 5N1
                                           FrameCase{0x07, 34, 11},     // 8N2
                                           FrameCase{0x2B, 34, 11},     // 8E1
                                           FrameCase{0x26, 0, 11},      // 7O2 at MCLK / 16
                                           FrameCase{0x3D, 416, 10}));  // 6, parity forced 0, 2 stop bits

struct MismatchCase {
    const char* name;
    uint32_t ulcon, ubrdiv;
    // Where these hold a NUL, the table gives an explicit length, since a plain literal would end
    // there.
    std::string sent, shown;
    const char* report;
    friend void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.name; }
};

class UartMismatch : public UartModel, public ::testing::WithParamInterface<MismatchCase> {};

// What the terminal assembles from the line's bits; a NUL where it finds a
// framing error. Reported once per wrong setting, not per byte.
TEST_P(UartMismatch, ArrivesAsTheTerminalSamplesItAndIsReportedOncePerSetting) {
    const MismatchCase& c = GetParam();
    auto set = [this](uint32_t ulcon, uint32_t ubrdiv) {
        uart.write(ULCON, ulcon, 4);
        uart.write(UBRDIV, ubrdiv, 4);
    };
    set(c.ulcon, c.ubrdiv);
    send(c.sent);
    // The line has been idle for two characters by now, so the terminal finds the start bit afresh
    // and decodes the same bytes again.
    send(c.sent);
    EXPECT_EQ(shown, c.shown + c.shown);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("the console terminal at 115200 8N1"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];

    set(0x03, 34);
    shown.clear();
    send("ok");
    EXPECT_EQ(shown, "ok");
    set(c.ulcon, c.ubrdiv);
    send(c.sent);
    EXPECT_EQ(reports.size(), 2u) << "the wrong setting again";
}

// With 7N1, A's stop bit fills the terminal's eighth data bit and B's start bit lands where a stop
// bit is due, hence the NUL; the next falling edge lies inside B and yields 0xF8. With even
// parity, A has two ones, so its parity bit 0 reads as a bad stop bit, while C has three and its 1
// passes. As for the rates, the middle of the terminal's stop bit comes 9.5 × 555.6 ≈ 5278 cycles
// after the start edge: within the 5280-cycle frame of UBRDIV 32, beyond the 5120 of UBRDIV 31.
INSTANTIATE_TEST_SUITE_P(
    Cases, UartMismatch,
    ::testing::Values(
        MismatchCase{"seven_data_bits", 0x02, 34, "AB", std::string("\0\xF8", 2),
                     "0.8 % below its rate: another frame format"},
        MismatchCase{"even_parity", 0x2B, 34, "AC", std::string("\0C", 2), "another frame format"},
        MismatchCase{"half_the_rate", 0x03, 69, std::string("\xFF\0", 2), std::string("\xFE\0", 2),
                     "50.4 % below its rate: the frames do not decode"},
        // Beyond the margin the two ends share, though still read right.
        MismatchCase{"rate_2_percent_off", 0x03, 33, "AB", "AB", "2.1 % above its rate: the frames still decode"},
        MismatchCase{"rate_5_percent_off", 0x03, 32, "AB", "AB", "5.2 % above its rate: the frames still decode"},
        MismatchCase{"rate_8_percent_off", 0x03, 31, "AB", std::string("\0\xE8", 2),
                     "8.5 % above its rate: the frames do not decode"}),
    [](const auto& info) { return std::string(info.param.name); });

const Blocker kReceiveBlockers[] = {
    {"receive_mode_off", [](UartModel& t) { t.uart.write(UCON, 0x04, 4); },
     [](UartModel& t) { t.uart.write(UCON, 0x05, 4); }, "the receiver is off in UCON"},
    {"clock_off", [](UartModel& t) { t.clock_power.write(CLKCON, 0x7FF8 & ~0x100u, 4); },
     [](UartModel& t) { t.clock_power.write(CLKCON, 0x7FF8, 4); }, "the UART's clock is off in CLKCON"},
    {"pin_not_rxd", [](UartModel& t) { t.ports.write(PCONE, 0x18, 4); },  // PE2 an output
     [](UartModel& t) { t.ports.write(PCONE, kUartPins, 4); }, "PE2 is not in its RXD function in PCONE"},
};

class UartReceiveBlocked : public UartModel, public ::testing::WithParamInterface<Blocker> {};

TEST_P(UartReceiveBlocked, TheHostsBytesAreLostAndItIsReportedOnce) {
    GetParam().block(*this);
    uart.host_send("ab");
    advance(3 * kCharacter);
    EXPECT_EQ(uart.read(UTRSTAT, 4) & 1, 0u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(GetParam().report), std::string::npos) << reports[0];
    GetParam().unblock(*this);
    uart.host_send("c");
    advance(kCharacter);
    EXPECT_EQ(uart.read(UTRSTAT, 4) & 1, 1u);
    EXPECT_EQ(uart.read(URXH, 4), uint32_t('c'));
    EXPECT_EQ(reports.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UartReceiveBlocked, ::testing::ValuesIn(kReceiveBlockers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UartModel, ReceiveBackToBackAndOverrun) {
    uart.host_send("xy");
    // Reception ends by the UART's own timing, after 5600 cycles, though the terminal's slightly
    // faster character is over after about 5556.
    advance(kCharacter - 1);
    EXPECT_EQ(uart.read(UTRSTAT, 4) & 1, 0u);
    advance(1);
    EXPECT_EQ(uart.read(UTRSTAT, 4) & 1, 1u) << "the UART's own stop bit is in";
    EXPECT_EQ(intc.read(INTPND, 4), 1u << 7) << "URXD0";
    EXPECT_EQ(uart.read(URXH, 4), uint32_t('x'));
    EXPECT_EQ(uart.read(UTRSTAT, 4) & 1, 0u);
    advance(kCharacter);
    EXPECT_EQ(uart.read(URXH, 4), uint32_t('y'));

    uart.host_send("12");
    // Neither byte is read in time, so 2 replaces 1 in URXH and bit 0 of UERSTAT records the loss.
    advance(2 * kCharacter);
    EXPECT_EQ(uart.read(UERSTAT, 4), 1u) << "overrun";
    EXPECT_EQ(uart.read(UERSTAT, 4), 0u) << "cleared by reading";
    EXPECT_EQ(uart.read(URXH, 4), uint32_t('2'));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("overrun"), std::string::npos);
}

// The terminal types 8N1 into a UART set to 8E1: its stop bit lands where the
// UART takes the parity bit.
TEST_F(UartModel, AHostByteInAnotherFormatSetsTheErrorBits) {
    uart.write(ULCON, 0x2B, 4);
    uart.host_send("A");  // two ones: even parity wants a 0
    // An 8E1 frame is 11 × 560 = 6160 cycles, longer than one kCharacter. The idle line then
    // serves as the stop bit, so the parity bit is the only error set.
    advance(2 * kCharacter);
    EXPECT_EQ(uart.read(URXH, 4), uint32_t('A'));
    EXPECT_EQ(uart.read(UERSTAT, 4), 2u) << "parity error";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("UART0 runs at 114286 8E1"), std::string::npos) << reports[0];
}

}  // namespace
}  // namespace vboard
