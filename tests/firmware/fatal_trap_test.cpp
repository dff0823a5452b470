// Unexpected exceptions and interrupts end in their fatal-trap handler: its
// message on the console, the left LED lit, the system halted.
#include "firmware.h"

namespace vboard::test {
namespace {

constexpr uint32_t INTCON = 0x01E00000, INTMOD = 0x01E00008, INTMSK = 0x01E0000C;

class FatalTrap : public ::testing::Test {
protected:
    void SetUp() override {
        fw.boot();
        fw.take_console();
    }
    void unmask(int bit) { fw.board.write32(INTMSK, fw.board.read32(INTMSK) & ~(1u << bit)); }
    // Runs `code` (ARM instructions) from SDRAM in place of main's loop.
    void execute(std::initializer_list<uint32_t> code) {
        uint32_t at = Firmware::kScratch;
        for (uint32_t insn : code) fw.board.write32(at, insn), at += 4;
        fw.board.cpu().set_pc(Firmware::kScratch);
    }
    void expect_halted_with(const std::string& message) {
        fw.board.run_for(from_ms(20));
        EXPECT_EQ(fw.take_console(), message + "\n\r");
        EXPECT_TRUE(fw.board.leds().lit(Leds::Which::Left));
        EXPECT_FALSE(fw.board.leds().lit(Leds::Which::Right));
        EXPECT_EQ(fw.var8("ledLeft_state"), 0);
        fw.board.run_for(from_ms(100));
        EXPECT_EQ(fw.take_console(), "") << "halted: nothing more";
    }
    Firmware fw;
};

TEST_F(FatalTrap, UndefinedInstruction) {
    execute({0xE7F000F0});
    expect_halted_with("Fatal error UNDEF");
}

TEST_F(FatalTrap, SoftwareInterrupt) {
    execute({0xEF000000});
    expect_halted_with("Fatal error SWI");
}

TEST_F(FatalTrap, DataAbortOnAnAddressWithoutMemory) {
    execute({0xE3A00202, 0xE5900000});  // mov r0, #0x20000000; ldr r0, [r0]
    expect_halted_with("Fatal error DABORT");
    EXPECT_TRUE(fw.expect_report("data abort: no memory at 0x20000000"));
}

TEST_F(FatalTrap, PrefetchAbortOnAJumpOutOfMemory) {
    execute({0xE3A0F202});  // mov pc, #0x20000000
    expect_halted_with("Fatal error PABORT");
    EXPECT_TRUE(fw.expect_report("prefetch abort: no memory at 0x20000000"));
}

// A prefetch abort handler that is itself out of memory aborts again, for
// ever, as the chip would: shown three times, then counted.
TEST_F(FatalTrap, AnAbortStormIsSummedUp) {
    fw.board.write32(0x0C7FFF0C, 0x20000000);  // the prefetch abort slot
    execute({0xE3A0F202});                     // mov pc, #0x20000000
    fw.board.run_for(from_ms(20));
    EXPECT_EQ(fw.reports.size(), 3u);
    fw.board.reporter().flush();
    ASSERT_EQ(fw.reports.size(), 4u);
    uint64_t aborts = fw.board.reporter().count(Reporter::Kind::GuestError);
    EXPECT_GT(aborts, 1000u);
    EXPECT_NE(fw.reports[3].find("prefetch abort: no memory at 0x20000000 (repeated " + std::to_string(aborts - 3) +
                                 " more times"),
              std::string::npos)
        << fw.reports[3];
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(fw.expect_report("prefetch abort: no memory at 0x20000000"));
}

TEST_F(FatalTrap, StrayEint0FromItsPin) {
    unmask(25);
    fw.board.ports().drive(Port::G, 0, Drive::Low);
    expect_halted_with("Fatal error EINT0");
}

TEST_F(FatalTrap, StrayEint3FromItsPin) {
    unmask(22);
    fw.board.ports().drive(Port::G, 3, Drive::Low);
    expect_halted_with("Fatal error EINT3");
}

TEST_F(FatalTrap, NonVectoredIrqGoesThroughTheIrqSlot) {
    fw.board.write32(INTCON, 0x5);
    unmask(5);
    fw.board.intc().request(Irq::IIC);
    expect_halted_with("Fatal error IRQ");
}

TEST_F(FatalTrap, FiqGoesThroughTheFiqSlot) {
    fw.board.write32(INTCON, 0x0);
    fw.board.write32(INTMOD, 1u << 13);
    unmask(13);
    fw.board.intc().request(Irq::TIMER0);
    expect_halted_with("Fatal error FIQ");
}

struct SourceCase {
    Irq source;
    const char* message;
    friend void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.message; }
};

class FatalTrapSource : public FatalTrap, public ::testing::WithParamInterface<SourceCase> {};

// Every source, once unmasked, reaches its own handler through its own vector;
// BDMA0's is put back by bdma0_close, which also masks it.
TEST_P(FatalTrapSource, PrintsItsMessage) {
    // The phone has handlers of its own for the tick, the keypad and BDMA0.
    fw.call("install_dummy_isr");
    unmask(static_cast<int>(GetParam().source));
    fw.board.intc().request(GetParam().source);
    expect_halted_with(GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    AllSources, FatalTrapSource,
    ::testing::Values(SourceCase{Irq::ADC, "Fatal error ADC"}, SourceCase{Irq::RTC, "Fatal error RTC"},
                      SourceCase{Irq::UTXD1, "Fatal error UTXD1"}, SourceCase{Irq::UTXD0, "Fatal error UTDX0"},
                      SourceCase{Irq::SIO, "Fatal error SIO"}, SourceCase{Irq::IIC, "Fatal error TIC"},
                      SourceCase{Irq::URXD1, "Fatal error URXD1"}, SourceCase{Irq::URXD0, "Fatal errorURXD0"},
                      SourceCase{Irq::TIMER5, "Fatal error TIMER5"}, SourceCase{Irq::TIMER4, "Fatal error TIMER4"},
                      SourceCase{Irq::TIMER3, "Fatal error TIMER3"}, SourceCase{Irq::TIMER2, "Fatal error TIMER2"},
                      SourceCase{Irq::TIMER1, "Fatal error TIMER1"}, SourceCase{Irq::TIMER0, "Fatal error TIMER0"},
                      SourceCase{Irq::UERR01, "Fatal error UERR01"}, SourceCase{Irq::WDT, "Fatal error WDT"},
                      SourceCase{Irq::BDMA1, "Fatal error BDMA1"}, SourceCase{Irq::BDMA0, "Fatal error BDMA0"},
                      SourceCase{Irq::ZDMA1, "Fatal error ZDMA1"}, SourceCase{Irq::ZDMA0, "Fatal error ZDMA0"},
                      SourceCase{Irq::TICK, "Fatal error TICK"}, SourceCase{Irq::EINT4567, "Fatal error PB"},
                      SourceCase{Irq::EINT3, "Fatal error EINT3"}, SourceCase{Irq::EINT2, "Fatal error EINT2"},
                      SourceCase{Irq::EINT1, "Fatal error EINT1"}, SourceCase{Irq::EINT0, "Fatal error EINT0"}),
    [](const auto& info) {
        std::string m = info.param.message;
        return m.substr(m.rfind(' ') + 1) + "_" + std::to_string(static_cast<int>(info.param.source));
    });

}  // namespace
}  // namespace vboard::test
