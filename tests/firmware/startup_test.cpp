// What the image leaves behind once sys_init has returned.
#include "firmware.h"

namespace vboard::test {
namespace {

class Startup : public ::testing::Test {
protected:
    void SetUp() override { fw.boot(); }
    Firmware fw;
};

struct RegisterValue {
    const char* name;
    uint32_t address;
    uint32_t value;
};

TEST_F(Startup, RegistersHoldTheirSetUpValues) {
    static const RegisterValue kExpected[] = {
        {"WTCON", 0x01D30000, 0x00000000},   {"INTMSK", 0x01E0000C, 0x02EDFFFF},   {"PLLCON", 0x01D80000, 0x00038021},
        {"CLKSLOW", 0x01D80008, 0x00000008}, {"LOCKTIME", 0x01D8000C, 0x00000FFF}, {"SBUSCON", 0x01C40000, 0x8000001B},
        {"SYSCFG", 0x01C00000, 0x00000000},  {"I_PMST", 0x01E00014, 0x00001F1B},   {"I_PSLV", 0x01E00010, 0x1B1B1B1B},
        {"INTMOD", 0x01E00008, 0x00000000},  {"INTCON", 0x01E00000, 0x00000001},   {"PCONA", 0x01D20000, 0x000000FE},
        {"PCONB", 0x01D20008, 0x0000014F},   {"PCONC", 0x01D20010, 0x4FF055FF},    {"PCOND", 0x01D2001C, 0x0000AAAA},
        {"PCONE", 0x01D20028, 0x000255A9},   {"PCONF", 0x01D20034, 0x0000251A},    {"PCONG", 0x01D20040, 0x0000F5FF},
        {"EXTINT", 0x01D20050, 0x22000220},  {"SPUCR", 0x01D2004C, 0x00000007},    {"PUPC", 0x01D20018, 0x000094FB},
        {"PUPD", 0x01D20024, 0x000000FF},    {"PUPE", 0x01D20030, 0x000001FB},     {"PUPF", 0x01D2003C, 0x00000074},
        {"PUPG", 0x01D20048, 0x00000030},    {"ULCON0", 0x01D00000, 0x03},         {"UCON0", 0x01D00004, 0x05},
        {"UFCON0", 0x01D00008, 0x00},        {"UMCON0", 0x01D0000C, 0x00},         {"UBRDIV0", 0x01D00028, 0x22},
    };
    for (const RegisterValue& r : kExpected) EXPECT_EQ(fw.board.read32(r.address), r.value) << r.name;
    EXPECT_TRUE(fw.reports.empty()) << fw.reports.front();
}

// A slot's source and the handler it holds: the fatal trap ISR_<source>_dummy
// unless another is named; slots without a source are the monitor's.
struct Slot {
    const char* source;
    const char* handler = nullptr;
};

TEST_F(Startup, EverySlotButThePhonesThreeHoldsItsFatalTrapHandler) {
    static const Slot kSlots[] = {
        {nullptr},
        {"UNDEF"},
        {"SWI"},
        {"PABORT"},
        {"DABORT"},
        {nullptr},
        {"IRQ"},
        {"FIQ"},
        {"ADC"},
        {"RTC"},
        {"UTXD1"},
        {"UTXD0"},
        {"SIO"},
        {"IIC"},
        {"URXD1"},
        {"URXD0"},
        {"TIMER5"},
        {"TIMER4"},
        {"TIMER3"},
        {"TIMER2"},
        {"TIMER1"},
        {"TIMER0"},
        {"UERR01"},
        {"WDT"},
        {"BDMA1"},
        {"BDMA0", "isr_bdma0"},
        {"ZDMA1"},
        {"ZDMA0"},
        {"TICK", "tick"},
        {"PB"},
        {"EINT3"},
        {"EINT2"},
        {"EINT1", "isr_keypad"},
        {"EINT0"},
    };
    for (size_t i = 0; i < std::size(kSlots); ++i) {
        const Slot& s = kSlots[i];
        uint32_t slot = 0x0C7FFF00 + 4 * static_cast<uint32_t>(i);
        uint32_t holds = fw.board.read32(slot);
        if (!s.source) {
            EXPECT_LT(holds, 0x1000u) << "slot " << std::hex << slot << " is the monitor's";
            continue;
        }
        const std::string handler = s.handler ? s.handler : std::string("ISR_") + s.source + "_dummy";
        EXPECT_EQ(holds, fw.sym(handler)) << s.source;
    }
}

TEST_F(Startup, LedsDarkAndDigitBlank) {
    EXPECT_FALSE(fw.board.leds().lit(Leds::Which::Left));
    EXPECT_FALSE(fw.board.leds().lit(Leds::Which::Right));
    EXPECT_EQ(fw.var8("ledLeft_state"), 1);
    EXPECT_EQ(fw.var8("ledRight_state"), 1);
    EXPECT_EQ(fw.board.digit_display().latch(), 0xFF);
    EXPECT_EQ(fw.var8("segs_state"), 'X');
}

TEST_F(Startup, WatchdogStaysOffAndNothingIsPrinted) {
    fw.board.run_for(from_ms(3000));
    EXPECT_EQ(fw.take_console(), "");
    EXPECT_TRUE(fw.reports.empty()) << fw.reports.front();
}

// The monitor leaves the watchdog running: an image that never turns it off
// is reset about a second after it starts, again and again.
TEST(StartupWatchdog, LeftRunningItResetsTheBoard) {
    Firmware fw;
    ASSERT_TRUE(fw.board.run_to(fw.sym("sys_init"), from_ms(100)));
    // In place of sys_init, a loop that never turns the watchdog off.
    constexpr uint32_t kLoop = 0x0C600000;
    fw.board.write32(kLoop, 0xEAFFFFFE);  // b .
    fw.board.cpu().set_pc(kLoop);
    fw.board.run_for(from_ms(1000));
    EXPECT_TRUE(fw.reports.empty());
    fw.board.run_for(from_ms(100));
    EXPECT_TRUE(fw.expect_report("watchdog"));
}

}  // namespace
}  // namespace vboard::test
