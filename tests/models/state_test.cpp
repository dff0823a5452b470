// Snapshots of the blocks and devices: a set of them wired as on the board
// (without the CPU), put in the middle of their work, saved, and loaded into
// a freshly built set. Both then run on under the same accesses and must give
// the same register reads, interrupts, console bytes, samples and reports.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adc.h"
#include "at24c04.h"
#include "bus_master.h"
#include "clock.h"
#include "clock_power.h"
#include "digit_display.h"
#include "dma.h"
#include "iic.h"
#include "iis.h"
#include "interrupt_controller.h"
#include "io_ports.h"
#include "keypad.h"
#include "l3_bus.h"
#include "lcd_controller.h"
#include "memory_map.h"
#include "panel.h"
#include "push_buttons.h"
#include "pwm_timers.h"
#include "rtc.h"
#include "state_archive.h"
#include "system_config.h"
#include "touch_panel.h"
#include "uart.h"
#include "uda1341ts.h"
#include "watchdog.h"

namespace vboard {
namespace {

constexpr uint32_t kMemBase = 0x0C700000, kMemSize = 0x10000;

// Offsets in their blocks.
constexpr uint32_t PCONA = 0x00, PDATA = 0x04, PCONB = 0x08, PDATB = 0x0C, PCONC = 0x10, PCOND = 0x1C, PCONE = 0x28,
                   PDATE = 0x2C, PCONF = 0x34, PCONG = 0x40, PDATG = 0x44, EXTINT = 0x50, EXTINTPND = 0x54;
constexpr uint32_t INTCON = 0x00, INTPND = 0x04, INTMSK = 0x0C, I_ISPC = 0x24, CLKCON = 0x04;
constexpr uint32_t ULCON = 0x00, UCON = 0x04, UTRSTAT = 0x10, UERSTAT = 0x14, UTXH = 0x20, URXH = 0x24, UBRDIV = 0x28;
constexpr uint32_t TCFG0 = 0x00, TCFG1 = 0x04, TCON = 0x08, TCNTB0 = 0x0C, TCNTO0 = 0x14, TCNTB1 = 0x18, TCNTO1 = 0x20,
                   TCNTB3 = 0x30, TCNTO3 = 0x38;
constexpr uint32_t WTCON = 0x00, WTDAT = 0x04, WTCNT = 0x08;
constexpr uint32_t RTCCON = 0x00, RTCALM = 0x10, ALMSEC = 0x14, BCDSEC = 0x30, TICNT = 0x4C;
constexpr uint32_t ADCCON = 0x00, ADCPSR = 0x04, ADCDAT = 0x08;
constexpr uint32_t IICCON = 0x00, IICSTAT = 0x04, IICDS = 0x0C;
constexpr uint32_t IISCON = 0x00, IISMOD = 0x04, IISPSR = 0x08, IISFCON = 0x0C;
constexpr uint32_t BDISRC0 = 0x04, BDIDES0 = 0x08, BDICNT0 = 0x0C, BDCSRC0 = 0x10, BDCCNT0 = 0x18;
constexpr uint32_t LCDCON1 = 0x00, LCDCON2 = 0x04, LCDSADDR1 = 0x08, LCDSADDR2 = 0x0C, LCDSADDR3 = 0x10;

constexpr uint32_t kClocksOn = 0x7FF8, kIicGate = 1u << 13;
constexpr uint32_t kIicOn = 0xAF, kIicNoAck = 0x2F, kIicPending = 0x10;

// The parts, wired as the board wires them; everything they put out goes
// into `log`, each line with its time.
struct Rig {
    Clock clock;
    Reporter reporter{clock};
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kMemSize, 0);
    HostBusMaster memory{[this](uint32_t a, unsigned n, bool) -> uint8_t* {
        return in_region(a, n, kMemBase, kMemSize) ? bytes.data() + (a - kMemBase) : nullptr;
    }};
    InterruptController intc{reporter};
    IoPorts ports{reporter, intc};
    ClockPower clock_power{reporter};
    SystemConfig system_config{reporter};
    BusPriority bus_priority{reporter};
    Watchdog watchdog{reporter, clock, intc, [this] { note("board reset"); }};
    Uart uart0{reporter, clock, intc, clock_power, ports, 0, LineSetting{}};
    PwmTimers timers{reporter, clock, intc, clock_power};
    Rtc rtc{reporter, clock, intc, clock_power, CalendarTime{}};
    Iic iic{reporter, clock, intc, clock_power, ports};
    Adc adc{reporter, clock, intc, clock_power};
    Dma bdma{Dma::Kind::Bridge, reporter, intc, clock_power, memory};
    Dma zdma{Dma::Kind::Zero, reporter, intc, clock_power, memory};
    Iis iis{reporter, clock, clock_power, ports, bdma};
    LcdController lcdc{reporter, clock, memory, [this] { return clock_power.clock_on(ClockPower::kLCDC); }};
    DigitDisplay digit{reporter, ports};
    Panel panel{reporter, lcdc, ports};
    Keypad keypad{reporter, clock, ports};
    PushButtons buttons{ports};
    At24c04 eeprom{reporter, clock};
    TouchPanel touch{clock, ports, adc};
    L3Bus l3{reporter, clock, ports};
    Uda1341ts codec{reporter, clock, l3, [this] { iis.catch_up(); }};
    std::string log;

    Rig() {
        reporter.set_strict(true);
        reporter.set_sink([this](const std::string& line) { log += line + "\n"; });
        intc.listen_requests([this](Irq s) { note(std::string("irq ") + InterruptController::source_name(s)); });
        intc.on_lines_changed([this] { note(intc.irq_asserted() ? "IRQ line up" : "IRQ line down"); });
        uart0.on_transmit([this](uint8_t b) { note(std::string("console ") + char(b)); });
        iic.attach(eeprom);
        iic.on_lines([this](bool scl, bool sda) { log += std::string(scl ? "C" : "c") + (sda ? "D" : "d"); });
        eeprom.on_written([this](std::span<const uint8_t, At24c04::kSize> c) {
            note("eeprom " + hex8(c[0x10]) + hex8(c[0x11]) + hex8(c[0x12]));
        });
        iis.connect(codec);
        codec.on_output([this](const int16_t* s, size_t frames) {
            long sum = 0;
            for (size_t i = 0; i < 2 * frames; ++i) sum += s[i] * long(i % 7 + 1);
            note("codec " + std::to_string(frames) + " frames, sum " + std::to_string(sum));
        });
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void state(StateArchive& archive) {
        clock.state(archive);
        archive.io_fixed(bytes);
        Stateful* parts[] = {&reporter, &intc,   &ports, &clock_power, &system_config, &bus_priority, &watchdog,
                             &uart0,    &timers, &rtc,   &iic,         &adc,           &bdma,         &zdma,
                             &iis,      &lcdc,   &digit, &panel,       &keypad,        &buttons,      &eeprom,
                             &touch,    &l3,     &codec};
        for (Stateful* p : parts) p->state(archive);
    }
    std::vector<uint8_t> save() {
        StateWriter w;
        state(w);
        return w.data();
    }
    void load(const std::vector<uint8_t>& snapshot) {
        StateReader r(snapshot);
        state(r);
        EXPECT_TRUE(r.at_end());
    }

    void note(const std::string& what) { log += "\n" + std::to_string(clock.now()) + " " + what + "\n"; }
    uint32_t peek(Device& d, uint32_t offset) {
        uint32_t v = d.read(offset, 4);
        const char* reg = d.register_name(offset);
        note(std::string(d.name()) + " " + (reg ? reg : "?") + " " + hex32(v));
        return v;
    }
    // Every event up to `duration` from now, each at its own time.
    void advance(Cycles duration) {
        Cycles end = clock.now() + duration;
        while (clock.next_due() <= end) {
            clock.set_now(clock.next_due());
            clock.run_due();
        }
        clock.set_now(end);
    }

    // The IIC as its driver uses it: each step waits for the pending flag,
    // polling as a loop would.
    void iic_wait() {
        for (int i = 0; i < 200 && !(iic.read(IICCON, 4) & kIicPending); ++i) advance(64);
        peek(iic, IICSTAT);
    }
    void iic_send(uint8_t byte) {
        iic_wait();
        iic.write(IICDS, byte, 4);
        iic.write(IICCON, kIicOn, 4);
    }
    void iic_start_write(uint8_t word_address) {
        iic.write(IICDS, 0xA0, 4);
        iic.write(IICSTAT, 0xF0, 4);
        iic_send(word_address);
    }
    void iic_stop(uint32_t stat) {
        iic_wait();
        iic.write(IICSTAT, stat, 4);
        iic.write(IICCON, kIicOn, 4);
        advance(2000);
    }
    // A random read of `n` bytes from `word_address`.
    void eeprom_read(uint8_t word_address, int n) {
        iic_start_write(word_address);
        eeprom_read_on(n);
    }
    // A read of `n` bytes from where the chip's address counter stands.
    void eeprom_read_on(int n) {
        iic_wait();
        iic.write(IICDS, 0xA1, 4);
        iic.write(IICSTAT, 0xB0, 4);
        iic.write(IICCON, kIicOn, 4);
        for (int i = 0; i < n; ++i) {
            iic_wait();
            if (i > 0) peek(iic, IICDS);
            iic.write(IICCON, i + 1 < n ? kIicOn : kIicNoAck, 4);
        }
        iic_wait();
        peek(iic, IICDS);
        iic.write(IICSTAT, 0x90, 4);
        iic.write(IICCON, kIicNoAck, 4);
        advance(2000);
    }

    // L3 bits `from`..`to` - 1 of `byte`, least significant first, with the
    // codec's timings kept.
    void l3_bits(uint8_t byte, int from, int to) {
        for (int i = from; i < to; ++i) {
            uint32_t pdatb = ports.read(PDATB, 4);
            ports.write(PDATB, pdatb & ~0x20u, 4);
            ports.write(PDATA, (byte >> i & 1) << 9, 4);
            advance(32);
            ports.write(PDATB, pdatb | 0x20u, 4);
            advance(32);
        }
    }
    void l3_mode(bool data) {
        uint32_t pdatb = ports.read(PDATB, 4);
        ports.write(PDATB, data ? pdatb | 0x10u : pdatb & ~0x10u, 4);
        advance(32);
    }
};

struct Scenario {
    const char* name;
    std::function<void(Rig&)> setup;  // leaves the parts in the middle of their work
    std::function<void(Rig&)> probe;  // runs on from there, as the firmware would
    const char* shows;                // what the probe must see go on
    friend void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }
};

void start_uart(Rig& r) {
    r.ports.write(PCONE, 0x28, 4);  // PE1 TXD0, PE2 RXD0
    r.uart0.write(ULCON, 0x03, 4);
    r.uart0.write(UBRDIV, 34, 4);
    r.uart0.write(UCON, 0x05, 4);
}

void probe_uart(Rig& r) {
    for (int i = 0; i < 40; ++i) {
        r.advance(700);
        if (r.peek(r.uart0, UTRSTAT) & 1) {
            r.peek(r.uart0, UERSTAT);
            r.peek(r.uart0, URXH);
        }
        if (i == 6) r.uart0.write(UCON, 0x05, 4);
        if (i == 12) r.uart0.write(UTXH, 'c', 1);
    }
}

void start_page_write(Rig& r) {
    r.ports.write(PCONF, 0x0A, 4);  // PF0 IICSCL, PF1 IICSDA
    r.iic.write(IICCON, kIicOn, 4);
    r.iic.write(IICSTAT, 0x10, 4);
    r.iic.write(IICDS, 0xA0, 4);
    r.iic.write(IICSTAT, 0xF0, 4);
}

void finish_page_write(Rig& r) {
    r.iic_send(0x10);
    r.iic_send(0x55);
    r.iic_send(0x66);
    r.iic_stop(0xD0);
}

// Playback of memory through BDMA0 and the IIS to the codec, whose volume
// is being set over L3.
void start_playback(Rig& r) {
    for (uint32_t i = 0; i < kMemSize; ++i) r.bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
    r.ports.write(PCONA, 0x1FF, 4);     // PA9 L3DATA an output
    r.ports.write(PCONB, 0x7CF, 4);     // PB4 L3MODE, PB5 L3CLOCK outputs
    r.ports.write(PDATB, 0x30, 4);      // L3CLOCK and L3MODE high
    r.ports.write(PCONC, 0xFF, 4);      // PC0..PC3 IIS
    r.ports.write(PCONE, 2u << 16, 4);  // PE8 CODECLK
    r.iis.write(IISPSR, 0x77, 4);
    r.iis.write(IISMOD, 0x089, 4);
    r.iis.write(IISFCON, 0xA00, 4);
    r.iis.write(IISCON, 0x22, 4);
    r.bdma.write(BDISRC0, kMemBase | 0x50000000, 4);
    r.bdma.write(BDIDES0, 0x71D18010, 4);
    r.bdma.write(BDICNT0, 1200 | 0x44D00000, 4);
    r.iis.write(IISCON, 0x23, 4);
    r.advance(100 * 1024 + 37);
    r.l3_mode(false);
    r.l3_bits(0x16, 0, 8);  // the codec's STATUS group
    r.l3_mode(true);
    r.l3_bits(0x20, 0, 8);  // 256 fs, IIS format
    r.l3_mode(false);
    r.l3_bits(0x14, 0, 8);  // DATA0
    r.l3_mode(true);
    r.l3_bits(0x0A, 0, 8);    // volume code 10
    r.l3_bits(0x80, 0, 4);    // no de-emphasis, not muted: half sent
    r.peek(r.bdma, BDCCNT0);  // the slots so far are sent
}

void probe_playback(Rig& r) {
    r.l3_bits(0x80, 4, 8);
    for (int i = 0; i < 50; ++i) {
        r.advance(20000);
        r.peek(r.bdma, BDCCNT0);
        r.peek(r.bdma, BDCSRC0);
        r.peek(r.iis, IISFCON);
        if (r.intc.pending() & (1u << 17)) {
            r.iis.write(IISCON, r.iis.read(IISCON, 4) & ~1u, 4);
            r.intc.write(I_ISPC, 1u << 17, 4);
        }
    }
    r.codec.flush();
}

// Timers 0 and 1 reloading, timer 3 once, the watchdog interrupting, the
// RTC's tick and alarm, an A/D conversion of an input with nothing on it
// but the touch panel's noise; the digit display and a button held.
void start_timers(Rig& r) {
    r.clock.set_now(from_ms(2990));
    r.rtc.write(RTCCON, 1, 4);
    r.rtc.write(BCDSEC, 0x30, 4);
    r.intc.write(INTCON, 0x1, 4);                       // IRQ on
    r.intc.write(INTMSK, 0x03FFFFFF & ~(1u << 13), 4);  // TIMER0 unmasked
    r.timers.write(TCFG0, 0x0302, 4);
    r.timers.write(TCFG1, 0x1021, 4);
    r.timers.write(TCNTB0, 1000, 4);
    r.timers.write(TCNTB1, 500, 4);
    r.timers.write(TCNTB3, 3000, 4);
    r.timers.write(TCON, 0x20A0A, 4);
    r.timers.write(TCON, 0x10909, 4);
    r.watchdog.write(WTDAT, 2500, 4);
    r.watchdog.write(WTCNT, 3000, 4);
    r.watchdog.write(WTCON, 0x0A24, 4);
    r.rtc.write(ALMSEC, 0x31, 4);
    r.rtc.write(RTCALM, 0x41, 4);
    r.rtc.write(TICNT, 0x80, 4);
    r.digit.write(0, 0x12, 1);
    r.buttons.press(2);
    r.advance(12345);
    r.adc.write(ADCPSR, 9, 4);
    r.adc.write(ADCCON, 0x05, 4);
    r.advance(100);
}

void probe_timers(Rig& r) {
    for (int i = 0; i < 40; ++i) {
        r.advance(25000);
        for (uint32_t reg : {TCNTO0, TCNTO1, TCNTO3}) r.peek(r.timers, reg);
        r.peek(r.watchdog, WTCNT);
        r.peek(r.rtc, BCDSEC);
        r.peek(r.adc, ADCCON);
        r.peek(r.adc, ADCDAT);
        r.adc.write(ADCCON, 0x05, 4);
        if (i == 20) r.timers.write(TCFG0, 0x0101, 4);
        r.intc.write(I_ISPC, r.peek(r.intc, INTPND), 4);
    }
    r.note(r.digit.segments() + (r.buttons.pressed(2) ? " button 2" : ""));
    r.peek(r.ports, PDATG);
}

// Key 5 pressed, its contact chattering; EINT1 on its falling edges.
void start_key(Rig& r) {
    r.keypad.set_bounce(true);
    r.ports.write(PCONG, 0x0C, 4);
    r.ports.write(EXTINT, 2u << 4, 4);
    r.keypad.press(5);
    r.advance(from_us(600));
}

void probe_key(Rig& r) {
    for (int i = 0; i < 40; ++i) {
        r.advance(from_us(230));
        r.peek(r.keypad, 0x1A);  // row 2 alone
        r.peek(r.ports, PDATG);
        if (i == 15) r.keypad.release(5);
        if (i == 25) r.keypad.press(12);
    }
    r.peek(r.ports, EXTINTPND);
}

// The X plate powered, the stylus just down and the plate charging;
// conversions of both axes follow.
void start_touch(Rig& r) {
    r.ports.write(PCONE, 0x5500, 4);  // PE4..PE7 outputs
    r.advance(500);
    r.ports.write(PDATE, 0x60, 4);  // X plate
    r.advance(1000);
    r.touch.touch(100, 50);
    r.adc.write(ADCPSR, 4, 4);
    r.advance(from_us(200));
}

void probe_touch(Rig& r) {
    for (uint32_t drive : {0x60u, 0x90u}) {
        r.ports.write(PDATE, drive, 4);
        for (int i = 0; i < 8; ++i) {
            r.adc.write(ADCCON, drive == 0x60 ? 0x05 : 0x01, 4);
            r.advance(from_us(90));
            r.peek(r.adc, ADCDAT);
        }
    }
    r.touch.untouch();
    r.ports.write(PDATE, 0xB0, 4);
    r.peek(r.ports, PDATG);
}

// The controller scanning with a wrong LCDBASEL, a set-up register written
// while it runs and port D not yet in its LCD function: each reported once,
// not again after the load.
void start_lcd(Rig& r) {
    for (uint32_t i = 0; i < kMemSize; ++i) r.bytes[i] = static_cast<uint8_t>(i ^ (i >> 7));
    r.lcdc.write(LCDCON2, (10u << 21) | (79u << 10) | 239, 4);
    r.lcdc.write(LCDSADDR1, (2u << 27) | (0x31u << 21) | 0x180000, 4);
    r.lcdc.write(LCDSADDR2, 0x1234, 4);
    r.lcdc.write(LCDSADDR3, 80, 4);
    r.advance(1234);
    r.lcdc.write(LCDCON1, (10u << 12) | (1u << 5) | 1, 4);
    r.advance(70000);
    r.lcdc.write(LCDCON2, (10u << 21) | (79u << 10) | 239, 4);
    r.panel.levels();
}

void probe_lcd(Rig& r) {
    for (int i = 0; i < 3; ++i) {
        r.advance(123457);
        r.peek(r.lcdc, LCDCON1);
        long sum = 0;
        std::vector<uint8_t> shown = r.panel.levels();
        for (size_t p = 0; p < shown.size(); ++p) sum += shown[p] * long(p % 13);
        r.note("panel " + std::to_string(sum));
        r.lcdc.write(LCDCON2, (10u << 21) | (79u << 10) | 239, 4);
        r.ports.write(PCOND, 0xAAAA, 4);
    }
}

const Scenario kScenarios[] = {
    {"uart_mid_frame",
     [](Rig& r) {
         start_uart(r);
         r.uart0.write(UCON, 0x04, 4);  // the receiver off: x and y are lost, reported once
         r.uart0.host_send("xyz");
         r.advance(5600);
         r.uart0.write(UTXH, 'a', 1);
         r.uart0.write(UTXH, 'b', 1);
         r.advance(2800);
     },
     probe_uart, "console b"},
    {"uart_just_received",
     [](Rig& r) {
         start_uart(r);
         r.uart0.host_send("pq");
         r.advance(5700);
     },
     probe_uart, "URXH 0x00000071"},
    {"iic_mid_byte",
     [](Rig& r) {
         start_page_write(r);
         r.advance(1000);
     },
     [](Rig& r) {
         finish_page_write(r);
         r.advance(from_ms(4));
         r.eeprom_read(0x10, 3);
     },
     "eeprom 0x550x660xFF"},
    {"iic_stopped_mid_byte_by_its_clock",
     [](Rig& r) {
         start_page_write(r);
         r.advance(1000);
         r.clock_power.write(CLKCON, kClocksOn & ~kIicGate, 4);
         r.advance(5000);
     },
     [](Rig& r) {
         r.clock_power.write(CLKCON, kClocksOn, 4);
         finish_page_write(r);
         r.advance(from_ms(4));
     },
     "eeprom 0x550x660xFF"},
    {"eeprom_in_its_write_cycle",
     [](Rig& r) {
         std::array<uint8_t, At24c04::kSize> content;
         for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i);
         r.eeprom.set_content(content);
         start_page_write(r);
         finish_page_write(r);
         r.advance(from_ms(1));
     },
     [](Rig& r) {
         r.iic.write(IICDS, 0xA0, 4);
         r.iic.write(IICSTAT, 0xF0, 4);
         r.iic_stop(0xD0);
         r.advance(from_ms(3));
         r.eeprom_read_on(2);
         r.eeprom_read(0x10, 2);
     },
     "during its write cycle"},
    {"dma_mid_transfer", start_playback, probe_playback, "irq BDMA0"},
    {"timers_mid_count", start_timers, probe_timers, "irq TICK"},
    {"keypad_chatter", start_key, probe_key, "irq EINT1"},
    // The first sample of the X plate, still charging since it was driven.
    {"touch_panel_charging", start_touch, probe_touch, "ADC ADCDAT 0x00000076"},
    // LINECNT: the line the scan has reached since the controller was enabled.
    {"lcd_reported_once", start_lcd, probe_lcd, "LCDC LCDCON1 0x1F40A021"},
};

class StateRoundTrip : public ::testing::TestWithParam<Scenario> {};

TEST_P(StateRoundTrip, LoadedCopyRunsOnAsTheOriginal) {
    const Scenario& s = GetParam();
    auto original = std::make_unique<Rig>();
    s.setup(*original);
    std::vector<uint8_t> snapshot = original->save();

    auto loaded = std::make_unique<Rig>();
    loaded->load(snapshot);
    loaded->log.clear();  // what the load itself told the listeners
    EXPECT_EQ(loaded->save(), snapshot) << "the loaded copy saves the same bytes";

    Cycles taken = original->clock.now();
    original->log.clear();
    s.probe(*original);
    s.probe(*loaded);
    EXPECT_NE(original->log.find(s.shows), std::string::npos) << original->log;
    EXPECT_EQ(loaded->log, original->log);
    EXPECT_EQ(loaded->save(), original->save()) << "and stays the same inside";

    // Loaded into a set that has run on, as into a running board, it takes
    // up the same run again.
    std::string after_load = loaded->log;
    original->load(snapshot);
    EXPECT_EQ(original->save(), snapshot);
    original->log.clear();
    s.probe(*original);
    EXPECT_EQ(original->log, after_load);

    // The scenario depends on what was saved: a copy without it differs.
    auto fresh = std::make_unique<Rig>();
    fresh->clock.set_now(taken);
    s.probe(*fresh);
    EXPECT_NE(fresh->log, original->log);
}

INSTANTIATE_TEST_SUITE_P(Blocks, StateRoundTrip, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// A snapshot that does not fit is refused, naming what it found.
TEST(StateLoad, TruncatedOrForeignSnapshotIsRefused) {
    Rig source;
    start_uart(source);
    source.uart0.write(UTXH, 'a', 1);
    std::vector<uint8_t> whole = source.save();

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"truncated", std::vector<uint8_t>(whole.begin(), whole.end() - 3), "truncated"},
        {"empty", {}, "truncated"},
    };
    for (const Case& c : cases) {
        Rig target;
        StateReader r(c.bytes);
        try {
            target.state(r);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const StateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }

    // One block's state where another's belongs.
    StateWriter w;
    source.uart0.state(w);
    Rig target;
    StateReader r(w.data());
    try {
        target.timers.state(r);
        ADD_FAILURE() << "UART0's state loaded into the timers";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "section \"UART0\" where \"PWM\" belongs");
    }
}

}  // namespace
}  // namespace vboard
