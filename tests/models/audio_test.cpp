// The IIS interface, the bridge DMA, the L3 bus and the codec through their
// registers and pins on a manual clock, with SDRAM the test holds.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "bus_master.h"
#include "clock.h"
#include "clock_power.h"
#include "dma.h"
#include "iis.h"
#include "interrupt_controller.h"
#include "io_ports.h"
#include "memory_map.h"
#include "l3_bus.h"
#include "uda1341ts.h"
#include "strict_reports.h"

namespace vboard {
namespace {

constexpr uint32_t IISCON = 0x00, IISMOD = 0x04, IISPSR = 0x08, IISFCON = 0x0C;
constexpr uint32_t BDCON0 = 0x00, BDISRC0 = 0x04, BDIDES0 = 0x08, BDICNT0 = 0x0C, BDCSRC0 = 0x10, BDCCNT0 = 0x18;
constexpr uint32_t PCONA = 0x00, PDATA = 0x04, PCONB = 0x08, PDATB = 0x0C, PCONC = 0x10, PCONE = 0x28;
constexpr uint32_t kBase = 0x0C700000;
constexpr Cycles kSlot = 1024;  // MCLK / 8 / 256 frames/s, two slots a frame
constexpr uint32_t kBdma0 = 1u << 17;

// Frames as the codec's side of the IIS lines sees them.
struct Lines : IisDevice {
    std::vector<int16_t> sent;
    std::vector<Cycles> sent_at;
    int16_t next_in = 100;
    void iis_transmit(int16_t l, int16_t r, Cycles at) override {
        sent.push_back(l);
        sent.push_back(r);
        sent_at.push_back(at);
    }
    std::pair<int16_t, int16_t> iis_receive() override {
        int16_t l = next_in++, r = next_in++;
        return {l, r};
    }
};

class IisDmaModel : public ::testing::Test {
protected:
    Clock clock;
    Reporter reporter{clock};
    InterruptController intc{reporter};
    IoPorts ports{reporter, intc};
    ClockPower clock_power{reporter};
    std::vector<uint8_t> sdram = std::vector<uint8_t>(0x10000, 0xEE);
    HostBusMaster memory{[this](uint32_t a, unsigned n, bool) -> uint8_t* {
        return in_region(a, n, kBase, static_cast<uint32_t>(sdram.size())) ? sdram.data() + (a - kBase) : nullptr;
    }};
    Dma bdma{Dma::Kind::Bridge, reporter, intc, clock_power, memory};
    Iis iis{reporter, clock, clock_power, ports, bdma};
    Lines lines;
    StrictReports reports{reporter};

    void SetUp() override {
        iis.connect(lines);
        ports.write(PCONC, 0xFF, 4);
        ports.write(PCONE, 2u << 16, 4);
        iis.write(IISPSR, 0x77, 4);
        iis.write(IISMOD, 0x009, 4);
    }
    // Runs every event up to `t`, each at its own time, as the board does.
    void run_to(Cycles t) {
        while (clock.next_due() <= t) {
            clock.set_now(clock.next_due());
            clock.run_due();
        }
        clock.set_now(t);
    }
    // Runs until BDMA0 requests its interrupt, or no event is due by `limit`.
    void run_to_request(Cycles limit) {
        while (!(intc.pending() & kBdma0) && clock.next_due() <= limit) {
            clock.set_now(clock.next_due());
            clock.run_due();
        }
    }
    // Runs until BDMA0 requests its interrupt and stops the interface there,
    // as the firmware's handler does; gives the time of the request.
    Cycles run_to_terminal_count(Cycles limit) {
        run_to_request(limit);
        EXPECT_TRUE(intc.pending() & kBdma0);
        iis.write(IISCON, iis.read(IISCON, 4) & ~1u, 4);
        return clock.now();
    }
    // BDICNT0's fields above the count: IIS requests, handshake, interrupt
    // at the terminal count, enabled unless told otherwise.
    void start(uint32_t mode, uint32_t fcon, uint32_t con, uint32_t src, uint32_t des, uint32_t bytes,
               uint32_t icnt = 0x44D00000) {
        iis.write(IISMOD, (iis.read(IISMOD, 4) & ~0xC0u) | mode, 4);
        iis.write(IISFCON, fcon, 4);
        iis.write(IISCON, con, 4);
        bdma.write(BDISRC0, src, 4);
        bdma.write(BDIDES0, des, 4);
        bdma.write(BDCON0, 0, 4);
        bdma.write(BDICNT0, bytes | icnt, 4);
        iis.write(IISCON, con | 1, 4);
    }
    uint16_t half(uint32_t offset) { return static_cast<uint16_t>(sdram[offset] | sdram[offset + 1] << 8); }
};

// Playback: eight half-words fill the FIFO at the start, then one moves per
// slot; the count ends with the last half-word in the FIFO, whose eight
// entries the stopped interface never sends.
TEST_F(IisDmaModel, PlaybackRunsAtTheSlotRateAndEndsAtTheTerminalCount) {
    constexpr uint32_t kBytes = 400, kHalves = kBytes / 2;
    for (uint32_t i = 0; i < kHalves; ++i) {
        sdram[2 * i] = static_cast<uint8_t>(i);
        sdram[2 * i + 1] = static_cast<uint8_t>(i >> 8);
    }
    clock.set_now(5000);
    start(0x80, 0xA00, 0x22, kBase | 0x50000000, 0x71D18010, kBytes);

    // Mid-way, between events, the current registers are exact.
    run_to(5000 + 50 * kSlot + 1);
    EXPECT_EQ(bdma.read(BDCCNT0, 4) & 0xFFFFF, kBytes - 2 * (8 + 51));
    EXPECT_EQ(bdma.read(BDCSRC0, 4) & 0x0FFFFFFF, kBase + 2 * (8 + 51));
    EXPECT_EQ(iis.read(IISFCON, 4) & 0xF, 8u) << "the transmit FIFO kept full";

    Cycles end = run_to_terminal_count(from_ms(100));
    EXPECT_EQ(end, 5000 + (kHalves - 9) * kSlot);
    EXPECT_EQ(bdma.read(BDCCNT0, 4) & 0x1FFFFF, 0u) << "count 0, channel off";
    ASSERT_EQ(lines.sent.size(), kHalves - 8);
    for (uint32_t i = 0; i < lines.sent.size(); ++i) ASSERT_EQ(lines.sent[i], static_cast<int16_t>(i)) << i;
    EXPECT_EQ(lines.sent_at[1] - lines.sent_at[0], 2 * kSlot);
    run_to(from_ms(200));
    EXPECT_EQ(lines.sent.size(), kHalves - 8) << "nothing after the stop";
}

// Recording: each slot's word enters the receive FIFO at the slot's end and
// goes to memory at once; the buffer fills exactly.
TEST_F(IisDmaModel, RecordingFillsTheBufferAndNothingBeyond) {
    constexpr uint32_t kBytes = 64;
    start(0x40, 0x500, 0x12, 0x71D18010, kBase | 0x90000000, kBytes);
    Cycles end = run_to_terminal_count(from_ms(100));
    EXPECT_EQ(end, (kBytes / 2) * kSlot);
    for (uint32_t i = 0; i < kBytes / 2; ++i) EXPECT_EQ(half(2 * i), 100 + i) << i;
    EXPECT_EQ(half(kBytes), 0xEEEE) << "the byte after the buffer";
}

// With IISMOD bit 5 the left word goes out while LRCK is high, where the
// codec takes the right channel.
TEST_F(IisDmaModel, LeftOnLrckHighSwapsTheChannels) {
    for (uint32_t i = 0; i < 32; ++i) sdram[2 * i] = static_cast<uint8_t>(i), sdram[2 * i + 1] = 0;
    iis.write(IISMOD, 0x029, 4);
    start(0x80, 0xA00, 0x22, kBase | 0x50000000, 0x71D18010, 64);
    run_to_terminal_count(from_ms(10));
    ASSERT_GE(lines.sent.size(), 2u);
    EXPECT_EQ(lines.sent[0], 1);
    EXPECT_EQ(lines.sent[1], 0);
}

TEST_F(IisDmaModel, StartWithoutTheIisPinsIsReportedAndSendsNothing) {
    ports.write(PCONC, 0, 4);
    start(0x80, 0xA00, 0x22, kBase | 0x50000000, 0x71D18010, 64);
    run_to_terminal_count(from_ms(10));
    EXPECT_TRUE(lines.sent.empty());
    reports.take("PC0..PC3");
}

TEST_F(IisDmaModel, TransferToMissingMemoryStopsTheChannel) {
    start(0x40, 0x500, 0x12, 0x71D18010, 0x0C000000 | 0x90000000, 64);
    run_to(from_ms(5));
    EXPECT_FALSE(intc.pending() & kBdma0);
    reports.take_next("write to 0x0C000000 where no writable memory answers");
}

struct DmaModeCase {
    const char* name;
    uint32_t icnt;
    std::optional<Cycles> interrupt_at;  // the first BDMA0 request
    uint32_t left;                       // BDCCNT0's count then, or after 10 ms
    uint32_t state;                      // BDCON0 then
    const char* report;
    friend void PrintTo(const DmaModeCase& c, std::ostream* os) { *os << c.name; }
};

class IisDmaMode : public IisDmaModel, public ::testing::WithParamInterface<DmaModeCase> {};

// Playback of 64 bytes in each of BDICNT's transfer and interrupt modes.
TEST_P(IisDmaMode, MovesAndInterruptsAsTheModeSays) {
    const DmaModeCase& c = GetParam();
    start(0x80, 0xA00, 0x22, kBase | 0x50000000, 0x71D18010, 64, c.icnt);
    run_to_request(from_ms(10));
    if (c.interrupt_at) {
        EXPECT_TRUE(intc.pending() & kBdma0);
        EXPECT_EQ(clock.now(), *c.interrupt_at);
    } else {
        EXPECT_FALSE(intc.pending() & kBdma0);
        run_to(from_ms(10));
    }
    EXPECT_EQ(bdma.read(BDCCNT0, 4) & 0xFFFFF, c.left);
    EXPECT_EQ(bdma.read(BDCON0, 4), c.state);
    bdma.write(BDCON0, 0x30, 4);
    EXPECT_EQ(bdma.read(BDCON0, 4), c.state) << "the state is read only";
    if (c.report) reports.take(c.report);
}

INSTANTIATE_TEST_SUITE_P(Modes, IisDmaMode,
                         ::testing::Values(DmaModeCase{"handshake", 0x44D00000, 23 * kSlot, 0, 0x20, nullptr},
                                           DmaModeCase{"single_step", 0x48D00000, 23 * kSlot, 0, 0x20, nullptr},
                                           // The first unit interrupts; by then nine are in: the FIFO's eight
                                           // and the one that replaced the first slot's word.
                                           DmaModeCase{"interrupt_each_unit", 0x44900000, 0, 46, 0x10, nullptr},
                                           DmaModeCase{"polling", 0x44100000, std::nullopt, 0, 0x20, nullptr},
                                           // One request moves everything, past the FIFO's room.
                                           DmaModeCase{"whole_service", 0x4CD00000, 0, 0, 0x20, nullptr},
                                           DmaModeCase{"on_the_fly", 0x45D00000, std::nullopt, 64, 0,
                                                       "not modelled: BDMA0: on-the-fly mode 1"},
                                           DmaModeCase{"reserved_transfer_mode", 0x40D00000, std::nullopt, 64, 0,
                                                       "reserved transfer mode"},
                                           DmaModeCase{"reserved_interrupt_mode", 0x44500000, std::nullopt, 64, 0,
                                                       "reserved interrupt mode"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The L3 lines driven through the port registers, and the codec behind them.
class L3Model : public ::testing::Test {
protected:
    Clock clock;
    Reporter reporter{clock};
    InterruptController intc{reporter};
    IoPorts ports{reporter, intc};
    L3Bus l3{reporter, clock, ports};
    Uda1341ts codec{reporter, clock, l3, {}};
    std::vector<std::pair<uint8_t, bool>> bytes;
    StrictReports reports{reporter};

    void SetUp() override {
        ports.write(PCONA, 0, 4);
        ports.write(PCONB, 0, 4);
        ports.write(PDATB, 0x30, 4);
        clock.advance(1000);
    }
    // One byte as the firmware sends it, with `wait` cycles in each phase
    // and `hold` cycles from the last rising edge to L3MODE's return high.
    void send(uint8_t byte, bool address, Cycles wait = 64, Cycles hold = 64) {
        uint32_t mode = address ? 0 : 0x10;
        ports.write(PDATB, mode | 0x20, 4);
        clock.advance(wait);
        for (int i = 0; i < 8; ++i) {
            ports.write(PDATB, mode, 4);
            ports.write(PDATA, ((byte >> i) & 1u) << 9, 4);
            clock.advance(wait);
            ports.write(PDATB, mode | 0x20, 4);
            clock.advance(i < 7 ? wait : hold);
        }
        ports.write(PDATB, 0x30, 4);
        clock.advance(wait);
    }
};

TEST_F(L3Model, BytesAreTakenLsbFirstOnRisingClockEdges) {
    l3.on_byte([this](uint8_t b, bool address) { bytes.emplace_back(b, address); });
    send(0x16, true);
    send(0xA5, false);
    send(0x01, false);
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], std::make_pair(uint8_t{0x16}, true));
    EXPECT_EQ(bytes[1], std::make_pair(uint8_t{0xA5}, false));
    EXPECT_EQ(bytes[2], std::make_pair(uint8_t{0x01}, false));
}

struct TooFastCase {
    Cycles wait, hold;
    const char* report;
};

class L3TooFast : public L3Model, public ::testing::WithParamInterface<TooFastCase> {};

// 8 cycles are 125 ns, 5 are 78 ns: shorter than the clock phases, set-up
// and hold times the codec needs.
TEST_P(L3TooFast, IsReported) {
    send(0x14, true, GetParam().wait, GetParam().hold);
    reports.take(GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(
    Timings, L3TooFast,
    ::testing::Values(TooFastCase{8, 64, "L3: address byte 0x14 with an L3CLOCK low phase of 125 ns"},
                      TooFastCase{64, 5, "L3: L3MODE changed 78 ns after the last clock edge of address byte 0x14"}));

TEST_F(L3Model, StatusPowersTheConvertersAndData0SetsVolumeAndMute) {
    send(0x16, true);
    send(0x60, false);  // reset
    EXPECT_TRUE(codec.dac_powered() && codec.adc_powered());
    send(0x81, false);
    EXPECT_TRUE(codec.dac_powered());
    EXPECT_FALSE(codec.adc_powered());
    send(0xA2, false);
    EXPECT_TRUE(codec.adc_powered());
    EXPECT_FALSE(codec.dac_powered());
    send(0x14, true);
    send(0x05, false);
    EXPECT_EQ(codec.volume_code(), 5u);
    send(0x84, false);
    EXPECT_TRUE(codec.muted());
    send(0x92, false);
    EXPECT_FALSE(codec.muted());
    EXPECT_EQ(codec.de_emphasis(), 2u);
    // Another device's address: its data bytes are not the codec's.
    send(0x24, true);
    send(0x3F, false);
    EXPECT_EQ(codec.volume_code(), 5u);
}

// The output timeline: every frame from power-on, the interface's samples
// while the DAC is on and not muted, scaled by the volume code.
TEST_F(L3Model, OutputIsSilenceExceptWhileTheDacPlaysAtItsVolume) {
    std::vector<int16_t> out;
    codec.on_output([&](const int16_t* s, size_t frames) { out.insert(out.end(), s, s + 2 * frames); });
    constexpr Cycles F = Uda1341ts::kFrameCycles;
    send(0x16, true);
    send(0x20, false);  // 256 fs, IIS format: as the interface sends
    send(0x80, false);  // both converters down
    codec.iis_transmit(1000, -1000, 10 * F);
    send(0x81, false);
    send(0x14, true);
    send(0x00, false);
    codec.iis_transmit(1000, -1000, 20 * F);
    send(0x06, false);  // -6 dB
    codec.iis_transmit(1000, -1000, 21 * F);
    send(0x3F, false);
    codec.iis_transmit(1000, -1000, 22 * F);
    clock.set_now(30 * F + 5);
    codec.flush();
    ASSERT_EQ(out.size(), 2u * 30);
    EXPECT_EQ(out[20], 0) << "DAC off";
    EXPECT_EQ(out[40], 1000);
    EXPECT_EQ(out[41], -1000);
    EXPECT_NEAR(out[42], 501, 1);
    EXPECT_EQ(out[44], 0) << "code 63 is silent";
    for (size_t i = 46; i < out.size(); ++i) EXPECT_EQ(out[i], 0) << i;
}

struct CodecClockCase {
    const char* name;
    uint8_t status0, status1;
    Cycles codeclk;          // MCLK cycles per CODECLK period; 0 stopped
    std::vector<int> plays;  // per output frame, the interface's frame it plays (-1 silence); empty: noise
    int gain;
    const char* report;
    friend void PrintTo(const CodecClockCase& c, std::ostream* os) { *os << c.name; }
};

class CodecClocks : public L3Model, public ::testing::WithParamInterface<CodecClockCase> {};

// Eight interface frames at 31 250 a second into a codec set up each way.
TEST_P(CodecClocks, OutputFollowsTheCodecsClockFormatAndGain) {
    const CodecClockCase& c = GetParam();
    std::vector<int16_t> out;
    codec.on_output([&](const int16_t* s, size_t frames) { out.insert(out.end(), s, s + 2 * frames); });
    constexpr Cycles F = Uda1341ts::kFrameCycles;
    send(0x16, true);
    send(c.status0, false);
    send(c.status1, false);
    codec.iis_clocks(F, c.codeclk);
    for (int n = 0; n < 8; ++n)
        codec.iis_transmit(static_cast<int16_t>(1000 * (n + 1)), static_cast<int16_t>(-1000 * (n + 1)), (10 + n) * F);
    clock.set_now(20 * F);
    codec.flush();
    ASSERT_EQ(out.size(), 2u * 20);
    for (int k = 0; k < 8; ++k) {
        int16_t left = out[2 * (10 + k)], right = out[2 * (10 + k) + 1];
        if (c.plays.empty()) {
            EXPECT_NE(left, 1000 * (k + 1)) << k;
            EXPECT_NE(right, 0) << k;
            continue;
        }
        int n = c.plays[k];
        EXPECT_EQ(left, n < 0 ? 0 : c.gain * 1000 * (n + 1)) << k;
        EXPECT_EQ(right, n < 0 ? 0 : -c.gain * 1000 * (n + 1)) << k;
    }
    if (c.report) reports.take(c.report);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CodecClocks,
    ::testing::Values(
        CodecClockCase{"matched", 0x20, 0x81, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 1, nullptr},
        CodecClockCase{"output_gain_switch", 0x20, 0xC1, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 2, nullptr},
        CodecClockCase{
            "set_for_512_fs",
            0x00,
            0x81,
            8,
            {0, 0, 2, 2, 4, 4, 6, 6},
            1,
            "system clock set for 512 fs (STATUS 0x00) with CODECLK at MCLK / 8: it converts 15625 frames/s"},
        CodecClockCase{"set_for_384_fs", 0x10, 0x81, 8, {0, 1, 2, 2, 4, 5, 5, 7}, 1, "it converts 20833 frames/s"},
        CodecClockCase{"codec_prescaler_off_by_two",
                       0x20,
                       0x81,
                       16,
                       {0, 0, 2, 2, 4, 4, 6, 6},
                       1,
                       "system clock set for 256 fs (STATUS 0x20) with CODECLK at MCLK / 16"},
        CodecClockCase{"no_codeclk", 0x20, 0x81, 0, {-1, -1, -1, -1, -1, -1, -1, -1}, 1, "no system clock"},
        CodecClockCase{"lsb_justified", 0x22, 0x81, 8, {}, 1, "input format LSB-justified 16 bits (STATUS 0x22)"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the +6 dB input gain clips is counted, for the report at the end of a run.
TEST_F(L3Model, InputClippedByTheGainIsCounted) {
    int16_t level = 20000;
    codec.set_input([&](int16_t* s, size_t frames) {
        for (size_t i = 0; i < 2 * frames; ++i) s[i] = static_cast<int16_t>(i % 2 ? -level : level);
    });
    send(0x16, true);
    send(0x83, false);  // both converters on, 0 dB
    EXPECT_EQ(codec.iis_receive(), std::make_pair(int16_t{20000}, int16_t{-20000}));
    send(0xA3, false);  // +6 dB
    EXPECT_EQ(codec.iis_receive(), std::make_pair(int16_t{32767}, int16_t{-32768}));
    level = 10000;
    codec.iis_receive();
    const auto& in = codec.input_clipping();
    EXPECT_EQ(in.samples, 6u);
    EXPECT_EQ(in.clipped, 2u);
    EXPECT_EQ(in.peak, 40000);
}

}  // namespace
}  // namespace vboard
