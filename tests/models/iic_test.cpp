// The IIC controller through its registers on a manual clock, with a scripted
// device on the bus.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "clock.h"
#include "clock_power.h"
#include "iic.h"
#include "interrupt_controller.h"
#include "io_ports.h"
#include "strict_reports.h"

namespace vboard {
namespace {

// Drives the IIC controller by register writes on a clock the tests move by hand, and checks the
// timing, status bits, interrupt requests and bus traffic that follow. The fixture wires the
// controller to a scripted device that logs what it hears as text. A transfer goes in steps: write
// the byte and the START, let the step run until the pending flag sets, prepare the next byte or
// the STOP, then clear the flag to go on. Later tests cover wrong register use, several devices on
// one bus and the SCL and SDA levels.
constexpr uint32_t IICCON = 0x00, IICSTAT = 0x04, IICADD = 0x08, IICDS = 0x0C;
constexpr uint32_t PCONF = 0x34, I_ISPC = 0x24;
constexpr uint32_t kIicPins = 0x0A;  // PF0 IICSCL, PF1 IICSDA
constexpr uint32_t kIicBit = 1u << 5;
constexpr uint32_t kPending = 0x10;
constexpr Cycles kPeriod = 256;  // IICCON 0xAF: MCLK / 16 / 16

// Acknowledges what its script says and drives the bytes it is given; writes
// down what it hears as text: S start, <A0> an address, 12 a byte written,
// R+ or R- a byte read and the master's answer, P stop.
class ScriptedTarget : public IicTarget {
public:
    void start() override { heard += "S "; }
    bool address(uint8_t b) override { return take(b, true); }
    bool write(uint8_t b) override { return take(b, false); }
    uint8_t read(bool master_acks) override {
        heard += std::string("R") + (master_acks ? "+ " : "- ");
        // Once the script runs out the device sends 0xFF, which on a wired-AND bus is the same as
        // leaving SDA released.
        uint8_t b = to_send.empty() ? 0xFF : to_send.front();
        if (!to_send.empty()) to_send.pop_front();
        return b;
    }
    void stop() override { heard += "P "; }

    bool acks = true;
    std::deque<uint8_t> to_send;
    std::string heard;

private:
    // Logs an address in angle brackets and a data byte without them, then answers both with the
    // same acks setting.
    bool take(uint8_t b, bool address) {
        char buf[8];
        std::snprintf(buf, sizeof buf, address ? "<%02X> " : "%02X ", b);
        heard += buf;
        return acks;
    }
};

class IicModel : public ::testing::Test {
protected:
    Clock clock;
    Reporter reporter{clock};
    InterruptController intc{reporter};
    IoPorts ports{reporter, intc};
    ClockPower clock_power{reporter};
    Iic iic{reporter, clock, intc, clock_power, ports};
    ScriptedTarget target;
    StrictReports reports{reporter};

    // Leaves the controller ready for a START: both pins in their IIC function, the device
    // attached, ACK and interrupt enabled with a 256-cycle SCL period, and serial output on
    // (IICSTAT 0x10). Tests of other settings overwrite these.
    void SetUp() override {
        ports.write(PCONF, kIicPins, 4);
        iic.attach(target);
        iic.write(IICCON, 0xAF, 4);
        iic.write(IICSTAT, 0x10, 4);
    }
    void advance(Cycles c) {
        clock.advance(c);
        clock.run_due();
    }
    bool pending() { return iic.read(IICCON, 4) & kPending; }
    uint32_t stat() { return iic.read(IICSTAT, 4); }
    // Writes IICCON back with just the pending flag cleared, so the divider, ACK and interrupt
    // bits survive. Clearing the flag lets a held bus go on.
    void resume() { iic.write(IICCON, iic.read(IICCON, 4) & ~kPending, 4); }
    // Runs a step to its end: the pending flag sets exactly `took` after now.
    void expect_step(Cycles took) {
        // Stops one cycle short first, so a step that ends too early fails as surely as one that
        // ends too late.
        advance(took - 1);
        EXPECT_FALSE(pending()) << "one cycle early";
        advance(1);
        EXPECT_TRUE(pending());
    }
    // Takes the request as it reads it: the I_ISPC write clears the latch, so a second call tells
    // whether another request has come since.
    bool interrupt_requested() {
        bool p = intc.pending() & kIicBit;
        intc.write(I_ISPC, kIicBit, 4);
        return p;
    }
    // The address must be in IICDS before the IICSTAT write makes the START. On a held bus, the
    // final resume lets a repeated START go out; on an idle one the flag is already clear.
    void start(uint8_t address, uint32_t mode_start) {
        iic.write(IICDS, address, 4);
        iic.write(IICSTAT, mode_start, 4);
        resume();
    }
};

TEST_F(IicModel, ResetValuesAndRegisterNames) {
    // SetUp has already written IICCON and IICSTAT, so the zeros below can be checked only after a
    // reset.
    iic.reset();
    for (uint32_t offset : {IICCON, IICSTAT, IICADD, IICDS}) EXPECT_EQ(iic.read(offset, 4), 0u) << offset;
    ASSERT_EQ(iic.registers().size(), 4u);
    EXPECT_STREQ(iic.registers()[1].name, "IICSTAT");
    EXPECT_EQ(iic.registers()[3].offset, IICDS);
}

TEST_F(IicModel, WriteTransferHoldsTheBusBetweenStepsUntilTheStop) {
    start(0xA0, 0xF0);
    EXPECT_EQ(stat() & 0xF0, 0xF0u) << "master transmit, busy, output enabled";
    EXPECT_EQ(target.heard, "S ") << "the START goes out at the IICSTAT write";
    // The START takes half a period and the eight bits eight more: 128 + 2048 = 2176 cycles. The
    // ACK bit adds 256, so the address step ends at 2432.
    advance(kPeriod / 2 + 8 * kPeriod - 1);
    EXPECT_EQ(target.heard, "S ");
    advance(1);
    EXPECT_EQ(target.heard, "S <A0> ") << "the device answers once the eighth bit is in";
    expect_step(kPeriod);
    EXPECT_EQ(stat() & 1, 0u) << "acknowledged";
    EXPECT_TRUE(interrupt_requested());

    advance(100 * kPeriod);
    EXPECT_TRUE(pending()) << "held until resumed";
    iic.write(IICDS, 0x12, 4);
    resume();
    expect_step(9 * kPeriod);

    // Clearing bit 0x20 while the bus is held asks for the STOP, which starts at the resume and
    // takes one period.
    iic.write(IICSTAT, stat() & ~0x20u, 4);
    EXPECT_EQ(target.heard, "S <A0> 12 ") << "the STOP waits for the resume";
    resume();
    advance(kPeriod - 1);
    EXPECT_TRUE(stat() & 0x20) << "busy until the STOP is out";
    advance(1);
    EXPECT_EQ(stat() & 0x20, 0u);
    EXPECT_FALSE(pending());
    EXPECT_EQ(target.heard, "S <A0> 12 P ");
    // The address byte's request was taken earlier, so this one belongs to 0x12. The next call
    // finds nothing, as the STOP raises none.
    EXPECT_TRUE(interrupt_requested()) << "one request per byte, none for the STOP";
    EXPECT_FALSE(interrupt_requested());
}

TEST_F(IicModel, ByteWithoutAckSetsTheLastBit) {
    target.acks = false;
    start(0xA4, 0xF0);
    // Ten periods are enough for any first byte after a START, which takes nine and a half.
    advance(10 * kPeriod);
    EXPECT_EQ(stat() & 1, 1u);
}

TEST_F(IicModel, ReceiveAnswersWithTheAcknowledgeEnableBit) {
    target.to_send = {0x5A, 0xC3};
    start(0xA1, 0xB0);
    advance(10 * kPeriod);
    // With IICDS zeroed, the 0x5A read below must have come from the device.
    iic.write(IICDS, 0, 4);
    resume();
    expect_step(9 * kPeriod);
    EXPECT_EQ(iic.read(IICDS, 4), 0x5Au);
    EXPECT_EQ(stat() & 1, 0u) << "the master's ACK";
    iic.write(IICCON, 0x2F | kPending, 4);  // ACK off, the flag written 1: still held
    advance(kPeriod * 20);
    EXPECT_TRUE(pending());
    resume();
    expect_step(9 * kPeriod);
    EXPECT_EQ(iic.read(IICDS, 4), 0xC3u);
    EXPECT_EQ(stat() & 1, 1u) << "no ACK for the last byte";
    iic.write(IICSTAT, 0x90, 4);
    resume();
    advance(kPeriod);
    EXPECT_EQ(target.heard, "S <A1> R+ R- P ");
}

TEST_F(IicModel, RepeatedStartSwitchesToReceiveWithoutAStop) {
    target.to_send = {0x77};
    start(0xA2, 0xF0);
    advance(10 * kPeriod);
    iic.write(IICDS, 0xF0, 4);
    resume();
    advance(9 * kPeriod);
    iic.write(IICDS, 0xA3, 4);
    iic.write(IICSTAT, 0xB0, 4);
    resume();
    EXPECT_TRUE(stat() & 0x20) << "the bus stays busy";
    // A repeated START takes one and a half periods where a first one takes half, so the step
    // lasts 384 + 2304 = 2688 cycles.
    expect_step(3 * kPeriod / 2 + 9 * kPeriod);
    // One write does two things: bit 7 clear turns the ACK off for the coming byte, and bit 4
    // clear resumes the bus.
    iic.write(IICCON, 0x2F, 4);
    expect_step(9 * kPeriod);
    EXPECT_EQ(iic.read(IICDS, 4), 0x77u);
    EXPECT_EQ(target.heard, "S <A2> F0 S <A3> R- ");
}

struct ClockCase {
    uint32_t iiccon;
    Cycles period;
};

class IicClock : public IicModel, public ::testing::WithParamInterface<ClockCase> {};

// The period is 16 cycles, or 512 with bit 6 set, times the low four bits plus one. For 0xE7 that
// is 512 * 8 = 4096, so the address step takes 2048 + 36864 = 38912 cycles.
TEST_P(IicClock, AByteTakesNineSclPeriods) {
    iic.write(IICCON, GetParam().iiccon, 4);
    EXPECT_EQ(iic.scl_period(), GetParam().period);
    start(0xA0, 0xF0);
    expect_step(GetParam().period / 2 + 9 * GetParam().period);
    resume();
    expect_step(9 * GetParam().period);
}

INSTANTIATE_TEST_SUITE_P(Dividers, IicClock,
                         ::testing::Values(ClockCase{0xA0, 16}, ClockCase{0xAF, 256}, ClockCase{0xE0, 512},
                                           ClockCase{0xE7, 4096}));

TEST_F(IicModel, FlagWrittenOneStartsNothing) {
    iic.write(IICCON, 0xAF | kPending, 4);
    EXPECT_FALSE(pending()) << "the flag cannot be set by the firmware";
    start(0xA0, 0xF0);
    advance(10 * kPeriod);
    iic.write(IICCON, 0xAF, 4);  // resume
    iic.write(IICCON, 0xAF, 4);  // a second write while the byte runs changes nothing
    expect_step(9 * kPeriod);
    // IICDS was not rewritten after the address, so the same 0xA0 goes out again as a data byte.
    EXPECT_EQ(target.heard, "S <A0> A0 ");
}

// As on the chip, the flag needs the interrupt enable: without it the byte
// ends, nothing says so and the bus stays held.
TEST_F(IicModel, WithBit5ClearThePendingFlagNeverSets) {
    iic.write(IICCON, 0x8F, 4);
    start(0xA0, 0xF0);
    advance(100 * kPeriod);
    EXPECT_FALSE(pending());
    EXPECT_FALSE(interrupt_requested());
    EXPECT_TRUE(stat() & 0x20) << "the bus stays held";
    reports.take("IICCON bit 5 clear");
}

// The controller makes a START only on a free bus.
TEST_F(IicModel, StartWrittenWhileTheStopGoesOutIsIgnored) {
    start(0xA0, 0xF0);
    advance(10 * kPeriod);
    iic.write(IICSTAT, 0xD0, 4);
    resume();
    // Halfway through the one-period STOP, so the START below is written while the bus is still
    // busy. The 20 periods that follow would reveal a START that was merely delayed.
    advance(kPeriod / 2);
    iic.write(IICDS, 0xA0, 4);
    iic.write(IICSTAT, 0xF0, 4);
    advance(20 * kPeriod);
    EXPECT_EQ(target.heard, "S <A0> P ");
    EXPECT_FALSE(pending());
    EXPECT_EQ(stat() & 0x20, 0u) << "the bus is free, no START made";
    reports.take("START written (IICSTAT 0x000000F0) while the STOP is going out: the controller ignores it");
}

TEST_F(IicModel, PinsOutOfTheirFunctionKeepTheBusAway) {
    ports.write(PCONF, 0, 4);
    // A device that was on the bus would give 0x00, so the 0xFF read below shows that the line was
    // left released.
    target.to_send = {0x00};
    start(0xA1, 0xB0);
    advance(10 * kPeriod);
    EXPECT_EQ(stat() & 1, 1u) << "nobody acknowledged";
    resume();
    advance(9 * kPeriod);
    EXPECT_EQ(iic.read(IICDS, 4), 0xFFu);
    EXPECT_EQ(target.heard, "");
    reports.take("PF0/PF1");  // once: no other report is left
}

TEST_F(IicModel, FirmwareMistakesAreReported) {
    iic.write(IICSTAT, 0x30, 4);  // START in slave mode
    iic.write(IICSTAT, 0xE0, 4);  // START with output off
    iic.write(IICDS, 0x55, 4);    // output off: ignored
    EXPECT_EQ(iic.read(IICDS, 4), 0u);
    EXPECT_EQ(stat() & 0x20, 0u) << "no START";
    iic.write(IICSTAT, 0x10, 4);
    start(0xA0, 0xF0);
    // The clock has not moved since the START, so the address byte is still shifting out.
    iic.write(IICDS, 0x01, 4);  // while the address shifts out
    // The reports are taken in the order in which the writes above caused them.
    reports.take_next("not modelled: IIC: START in slave mode");
    reports.take_next("serial output off");
    reports.take_next("IICDS written with serial output off");
    reports.take_next("while a byte is on the bus");
}

TEST_F(IicModel, OwnAddressLatchedOnlyWithOutputOff) {
    // SetUp left the serial output on, so this first write is ignored and IICADD still reads 0.
    iic.write(IICADD, 0x08, 4);
    EXPECT_EQ(iic.read(IICADD, 4), 0u);
    iic.write(IICSTAT, 0x00, 4);
    iic.write(IICADD, 0x08, 4);
    EXPECT_EQ(iic.read(IICADD, 4), 0x08u);
}

TEST_F(IicModel, BusIsWiredAnd) {
    ScriptedTarget other;
    other.acks = false;
    other.to_send = {0x0F};
    target.to_send = {0xF3};
    iic.attach(other);
    start(0xA1, 0xB0);
    advance(10 * kPeriod);
    EXPECT_EQ(stat() & 1, 0u) << "one ACK pulls the line low";
    resume();
    advance(9 * kPeriod);
    // A device sending 0 pulls the line low whatever the other sends: 0xF3 & 0x0F = 0x03.
    EXPECT_EQ(iic.read(IICDS, 4), 0x03u);
    EXPECT_EQ(other.heard, "S <A1> R+ ") << "every device hears every byte";
}

// The listener sees START, the bits sampled on rising SCL, and STOP.
TEST_F(IicModel, LinesFollowTheWaveform) {
    std::vector<std::pair<bool, bool>> lines;
    std::vector<Cycles> times;
    iic.on_lines([&](bool scl, bool sda) {
        lines.emplace_back(scl, sda);
        times.push_back(clock.now());
    });
    Cycles t0 = clock.now();
    start(0xA5, 0xF0);
    advance(10 * kPeriod);
    iic.write(IICSTAT, 0xD0, 4);
    resume();
    advance(kPeriod);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::make_pair(true, false)) << "START: SDA falls while SCL is high";
    EXPECT_EQ(times[0], t0);
    std::string bits;
    for (size_t i = 1; i < lines.size(); ++i) {
        // SDA is sampled where SCL rises. That gives eight address bits, the ACK and one last rise
        // for the STOP, ten characters in all; the START at index 0 is left out.
        if (lines[i].first && !lines[i - 1].first) bits += lines[i].second ? '1' : '0';
        // While SCL stays high a change of SDA means START or STOP, not data, so the one such
        // change allowed after the START is the rise of the STOP.
        if (lines[i].first && lines[i - 1].first) {
            EXPECT_TRUE(lines[i].second && !lines[i - 1].second) << "SDA changes with SCL high only at the STOP";
        }
    }
    EXPECT_EQ(bits,
              "101001010"
              "0")
        << "0xA5, the ACK, then SCL up for the STOP";
    EXPECT_EQ(lines.back(), std::make_pair(true, true));
    EXPECT_EQ(times.back(), clock.now()) << "the STOP ends the step";
}

}  // namespace
}  // namespace vboard
