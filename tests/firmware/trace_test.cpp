// Traces of the real image: register accesses in order with their names,
// an interrupt's road from the request to its handler, pin changes.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "firmware.h"
#include "trace.h"
#include "vcd.h"

namespace vboard::test {
namespace {

class Traced : public ::testing::Test {
protected:
    void TearDown() override {
        if (out_) std::fclose(out_);
        std::free(buffer_);
    }
    void trace(const std::string& what) {
        out_ = open_memstream(&buffer_, &size_);
        trace_ = std::make_unique<Trace>(fw.board, what, out_);
    }
    // The events of the trace so far, without their time and PC.
    std::vector<std::string> events() {
        std::fflush(out_);
        std::vector<std::string> lines;
        std::istringstream in(std::string(buffer_, size_));
        for (std::string l; std::getline(in, l);) lines.push_back(l.substr(l.find(' ', l.find(' ') + 1) + 1));
        return lines;
    }
    Firmware fw;
    std::unique_ptr<Trace> trace_;
    std::FILE* out_ = nullptr;
    char* buffer_ = nullptr;
    size_t size_ = 0;
};

TEST_F(Traced, StartUpWritesThePortsInOrder) {
    trace("io:ioport");
    fw.boot();
    const std::vector<std::string> port_init = {
        "io IOPORT PCONA write 0x000000FE", "io IOPORT PCONB write 0x0000014F",  "io IOPORT PCONC write 0x4FF055FF",
        "io IOPORT PCOND write 0x0000AAAA", "io IOPORT PCONE write 0x000255A9",  "io IOPORT PCONF write 0x0000251A",
        "io IOPORT PCONG write 0x0000F5FF", "io IOPORT EXTINT write 0x22000220", "io IOPORT SPUCR write 0x00000007",
        "io IOPORT PUPC write 0x000094FB",  "io IOPORT PUPD write 0x000000FF",   "io IOPORT PUPE write 0x000001FB",
        "io IOPORT PUPF write 0x00000074",  "io IOPORT PUPG write 0x00000030",
    };
    std::vector<std::string> got = events();
    auto first = std::find(got.begin(), got.end(), port_init[0]);
    ASSERT_NE(first, got.end());
    ASSERT_GE(static_cast<size_t>(got.end() - first), port_init.size());
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(port_init.size())), port_init);
    // Only the block asked for.
    for (const std::string& e : got) EXPECT_EQ(e.rfind("io IOPORT ", 0), 0u) << e;
}

TEST_F(Traced, AnInterruptFromItsRequestToItsHandler) {
    fw.boot();
    trace("irq,exc,pins");
    // The tick's handler acknowledges it in I_ISPC.
    fw.board.run_for(from_ms(1000));
    std::vector<std::string> ticks = events();
    EXPECT_NE(std::find(ticks.begin(), ticks.end(), "irq ack TICK"), ticks.end()) << ::testing::PrintToString(ticks);
    // EINT0 unmasked and PG0 pulled low: the fatal-trap handler lights the left LED.
    fw.board.write32(0x01E0000C, fw.board.read32(0x01E0000C) & ~(1u << 25));
    fw.board.ports().drive(Port::G, 0, Drive::Low);
    fw.board.run_for(from_ms(20));
    std::vector<std::string> got = events();
    EXPECT_NE(std::find(got.begin(), got.end(), "pins PG0 low"), got.end());
    const std::vector<std::string> road = {"irq request EINT0", "exc IRQ lr ", "irq enter EINT0 from ", "pins PB9 low"};
    auto at = got.begin();
    for (const std::string& step : road) {
        at = std::find_if(at, got.end(), [&](const std::string& e) { return e.rfind(step, 0) == 0; });
        ASSERT_NE(at, got.end()) << "no \"" << step << "\" in order in:\n" << ::testing::PrintToString(got);
    }
    EXPECT_NE(fw.take_console().find("EINT0"), std::string::npos);
}

// Each timed event by name as it fires: the RTC's tick event is what
// requests the tick interrupt.
TEST_F(Traced, EventsByNameBeforeWhatTheyDo) {
    fw.boot();
    trace("events,irq");
    fw.board.run_for(from_ms(1000));
    std::vector<std::string> got = events();
    auto tick = std::find(got.begin(), got.end(), "event RTC tick");
    ASSERT_NE(tick, got.end()) << ::testing::PrintToString(got);
    ASSERT_NE(tick + 1, got.end());
    EXPECT_EQ(tick[1], "irq request TICK");
}

// The dump follows the IIC bus: a single-byte read of the EEPROM clocks four
// bytes (device address, word address, device address again, the data) of
// nine SCL periods each.
TEST(Waveform, FollowsTheIicLinesOfAnEepromRead) {
    Firmware fw;
    fw.boot();
    const std::string path = ::testing::TempDir() + "iic.vcd";
    {
        Vcd vcd(fw.board, path);
        fw.call("at24c04_byteRead", {0x1F0, Firmware::kScratch});
    }
    std::ifstream in(path);
    std::string scl, sda;
    int scl_falls = 0, sda_changes = 0;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("$var wire 1 ", 0) == 0 && l.find(" scl $end") != std::string::npos)
            scl = l.substr(12, l.find(' ', 12) - 12);
        if (l.rfind("$var wire 1 ", 0) == 0 && l.find(" sda $end") != std::string::npos)
            sda = l.substr(12, l.find(' ', 12) - 12);
        if (!scl.empty() && l == "0" + scl) ++scl_falls;
        if (!sda.empty() && (l == "0" + sda || l == "1" + sda)) ++sda_changes;
    }
    std::remove(path.c_str());
    EXPECT_GE(scl_falls, 4 * 9);
    EXPECT_GT(sda_changes, 8);
}

// The keypad's lines as the firmware's scan of key 5 drives them: its row
// (A2) selected and its column (data bit 2) read low; no other column.
TEST(Waveform, FollowsTheKeypadScanOfOneKey) {
    Firmware fw;
    fw.boot();
    fw.board.run_for(from_ms(3500));
    const std::string path = ::testing::TempDir() + "keypad.vcd";
    {
        Vcd vcd(fw.board, path);
        fw.board.keypad().press(Keypad::code_of('5'));
        fw.board.run_for(from_ms(100));
        fw.board.keypad().release(Keypad::code_of('5'));
        fw.board.run_for(from_ms(100));
    }
    std::ifstream in(path);
    std::map<std::string, std::string> names;  // identifier to signal
    std::map<std::string, int> lows;           // signal to its falls
    for (std::string l; std::getline(in, l);) {
        std::istringstream words(l);
        std::string var, wire, width, id, name;
        if (words >> var >> wire >> width >> id >> name && var == "$var") names[id] = name;
        if (l.size() > 1 && l[0] == '0' && names.count(l.substr(1))) ++lows[names[l.substr(1)]];
    }
    std::remove(path.c_str());
    EXPECT_GT(lows["row2"], 0);
    EXPECT_GT(lows["column2"], 0);
    for (const char* other : {"column1", "column3", "column4"}) EXPECT_EQ(lows[other], 0) << other;
}

// A dump or a trace that has gone leaves nothing behind on the board: the
// board runs on with register accesses, pin changes and interrupts.
TEST_F(Traced, GoneDumpsAndTracesLeaveNoListeners) {
    fw.boot();
    const std::string path = ::testing::TempDir() + "gone.vcd";
    auto vcd = std::make_unique<Vcd>(fw.board, path);
    trace("io,irq,exc,pins,events");
    vcd.reset();
    trace_.reset();
    std::remove(path.c_str());
    fw.board.write32(0x01E0000C, fw.board.read32(0x01E0000C) & ~(1u << 25));
    fw.board.ports().drive(Port::G, 0, Drive::Low);
    fw.board.run_for(from_ms(20));
    EXPECT_NE(fw.take_console().find("EINT0"), std::string::npos);
}

TEST_F(Traced, UnknownItemsAndBlocksAreUserErrors) {
    EXPECT_THROW(Trace(fw.board, "io,bogus", stderr), UserError);
    EXPECT_THROW(Trace(fw.board, "io:uart0,nothing", stderr), UserError);
    EXPECT_NO_THROW(Trace(fw.board, "io:UART0,timers,irq", stderr));
}

}  // namespace
}  // namespace vboard::test
