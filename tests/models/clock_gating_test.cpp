// Blocks with a CLKCON bit: with their clock off they make no progress, and
// touching them says which clock is off, in every run.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "adc.h"
#include "bus_master.h"
#include "clock.h"
#include "clock_power.h"
#include "dma.h"
#include "iic.h"
#include "iis.h"
#include "interrupt_controller.h"
#include "io_ports.h"
#include "memory_map.h"
#include "pwm_timers.h"

namespace vboard {
namespace {

constexpr uint32_t CLKCON = 0x04, kAllOn = 0x7FF8;
constexpr uint32_t PCONC = 0x10, PCONE = 0x28, PCONF = 0x34;
constexpr uint32_t kBase = 0x0C700000;

struct Frames : IisDevice {
    uint64_t count = 0;
    void iis_transmit(int16_t, int16_t, Cycles) override { ++count; }
    std::pair<int16_t, int16_t> iis_receive() override { return {}; }
};

struct Acker : IicTarget {
    void start() override {}
    bool address(uint8_t) override { return true; }
    bool write(uint8_t) override { return true; }
    uint8_t read(bool) override { return 0xFF; }
    void stop() override {}
};

// Every gated block the board has, wired as on the board, with reports
// collected whatever the mode (strict off: these reports come in every run).
struct Blocks {
    Clock clock;
    Reporter reporter{clock};
    InterruptController intc{reporter};
    IoPorts ports{reporter, intc};
    ClockPower clock_power{reporter};
    std::vector<uint8_t> sdram = std::vector<uint8_t>(0x1000);
    HostBusMaster memory{[this](uint32_t a, unsigned n, bool) -> uint8_t* {
        return in_region(a, n, kBase, static_cast<uint32_t>(sdram.size())) ? sdram.data() + (a - kBase) : nullptr;
    }};
    Dma bdma{Dma::Kind::Bridge, reporter, intc, clock_power, memory};
    Iis iis{reporter, clock, clock_power, ports, bdma};
    Iic iic{reporter, clock, intc, clock_power, ports};
    PwmTimers pwm{reporter, clock, intc, clock_power};
    Adc adc{reporter, clock, intc, clock_power};
    Frames frames;
    Acker eeprom;
    uint64_t iic_edges = 0;
    std::vector<std::string> reports;

    Blocks() {
        reporter.set_sink([this](const std::string& l) { reports.push_back(l); });
        iis.connect(frames);
        iic.attach(eeprom);
        iic.on_lines([this](bool, bool) { ++iic_edges; });
        ports.write(PCONC, 0xFF, 4);
        ports.write(PCONE, 2u << 16, 4);
        ports.write(PCONF, 0x0A, 4);
        adc.connect(0, [](Cycles) { return 0.5; });
    }
    void run_for(Cycles c) {
        Cycles end = clock.now() + c;
        while (clock.next_due() <= end) {
            clock.set_now(clock.next_due());
            clock.run_due();
        }
        clock.set_now(end);
    }
    // Playback of 64 bytes from SDRAM through BDMA0, its interrupt at the end.
    void play_through_dma() {
        iis.write(0x08, 0x77, 4);                 // IISPSR
        iis.write(0x04, 0x089, 4);                // IISMOD: transmit, 16 bits, 32 fs
        iis.write(0x0C, 0xA00, 4);                // IISFCON: transmit FIFO, DMA mode
        iis.write(0x00, 0x22, 4);                 // IISCON: prescaler, transmit DMA
        bdma.write(0x04, kBase | 0x50000000, 4);  // BDISRC0: half-words, increment
        bdma.write(0x08, 0x71D18010, 4);          // BDIDES0: to the IIS FIFO, fixed
        bdma.write(0x0C, 64 | 0x44D00000, 4);     // BDICNT0: IIS, interrupt at the end
        iis.write(0x00, 0x23, 4);
    }
};

struct GateCase {
    const char* name;
    uint32_t gate;
    std::function<void(Blocks&)> start;
    // How far the block got: 0 for nothing.
    std::function<uint64_t(Blocks&)> progress;
    friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
};

uint64_t bdma0_moved(Blocks& b) { return 64 - (b.bdma.read(0x18, 4) & 0xFFFFF); }

const GateCase kGated[] = {
    {
        "iis",
        ClockPower::kIIS,
        [](Blocks& b) { b.play_through_dma(); },
        [](Blocks& b) {
            b.iis.read(0x00, 4);  // brings the slots up to now
            return b.frames.count;
        },
    },
    {
        "bridge_dma",
        ClockPower::kBDMA,
        [](Blocks& b) { b.play_through_dma(); },
        bdma0_moved,
    },
    {
        "iic",
        ClockPower::kIIC,
        [](Blocks& b) {
            b.iic.write(0x00, 0xEF, 4);  // IICCON: ACK, MCLK / 512, interrupt, divider 15
            b.iic.write(0x04, 0x10, 4);  // IICSTAT: output on
            b.iic.write(0x0C, 0xA0, 4);
            b.iic.write(0x04, 0xF0, 4);  // START, master transmit
        },
        [](Blocks& b) { return b.iic_edges + ((b.iic.read(0x00, 4) & 0x10) ? 1000 : 0); },
    },
    {
        "pwm_timer",
        ClockPower::kPWMTimer,
        [](Blocks& b) {
            b.pwm.write(0x0C, 60000, 4);  // TCNTB0
            b.pwm.write(0x08, 0x2, 4);    // manual update
            b.pwm.write(0x08, 0x1, 4);    // start
        },
        [](Blocks& b) { return 60000 - b.pwm.read(0x14, 4); },
    },
    {"adc", ClockPower::kADC,
     [](Blocks& b) {
         b.adc.write(0x04, 255, 4);  // ADCPSR: a conversion of 136 us
         b.adc.write(0x00, 0, 4);    // awake, AIN0
         b.adc.write(0x00, 1, 4);
     },
     // Begun (the start bit back to 0), then done (the flag).
     [](Blocks& b) {
         uint32_t con = b.adc.read(0x00, 4);
         return uint64_t{(con & 1) == 0} + uint64_t{(con & 0x40) != 0};
     }},
};

class ClockGating : public ::testing::TestWithParam<GateCase> {
protected:
    // The reports naming the gate, taken; the others are left.
    static size_t take_gate_reports(Blocks& b, uint32_t gate) {
        std::string text = "CLKCON bit " + std::to_string(std::countr_zero(gate)) + " clear";
        size_t n = std::erase_if(b.reports, [&](const std::string& l) { return l.find(text) != std::string::npos; });
        return n;
    }
};

// Started with its clock off, the block does nothing; with it on, the same
// start gets somewhere, with no report.
TEST_P(ClockGating, StartedWithItsClockOffNothingHappens) {
    const GateCase& c = GetParam();
    for (bool on : {true, false}) {
        Blocks b;
        b.clock_power.write(CLKCON, on ? kAllOn : kAllOn & ~c.gate, 4);
        c.start(b);
        b.run_for(from_ms(5));
        if (on) {
            EXPECT_GT(c.progress(b), 0u);
            EXPECT_EQ(take_gate_reports(b, c.gate), 0u);
        } else {
            EXPECT_EQ(c.progress(b), 0u);
            EXPECT_EQ(b.intc.pending(), 0u) << "no interrupt request";
            EXPECT_GT(take_gate_reports(b, c.gate), 0u) << "reports:" << ::testing::PrintToString(b.reports);
        }
    }
}

// Stopped mid-way, the block stands still; clocked again, it goes on.
TEST_P(ClockGating, StoppedMidWayItStandsStill) {
    const GateCase& c = GetParam();
    Blocks b;
    c.start(b);
    b.run_for(from_us(100));
    uint64_t before = c.progress(b);
    ASSERT_GT(before, 0u);
    b.clock_power.write(CLKCON, kAllOn & ~c.gate, 4);
    b.run_for(from_ms(5));
    EXPECT_EQ(c.progress(b), before);
    b.clock_power.write(CLKCON, kAllOn, 4);
    b.run_for(from_us(100));
    EXPECT_GT(c.progress(b), before);
    take_gate_reports(b, c.gate);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ClockGating, ::testing::ValuesIn(kGated),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vboard
