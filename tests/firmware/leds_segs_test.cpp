// The LEDs on port B and the seven-segment latch.
#include "firmware.h"

namespace vboard::test {
namespace {

constexpr uint32_t PDATB = 0x01D2000C;

class LedsSegs : public ::testing::Test {
protected:
    void SetUp() override { fw.boot(); }
    // state byte, pin level and what the board shows must agree
    void expect_led(char which, bool lit) {
        bool left = which == 'l';
        uint32_t bit = left ? 9 : 10;
        EXPECT_EQ(fw.call("led_status", {uint32_t(which)}), lit ? 0u : 1u) << which;
        EXPECT_EQ(fw.var8(left ? "ledLeft_state" : "ledRight_state"), lit ? 0 : 1) << which;
        EXPECT_EQ((fw.board.read32(PDATB) >> bit) & 1, lit ? 0u : 1u) << which;
        EXPECT_EQ(fw.board.leds().lit(left ? Leds::Which::Left : Leds::Which::Right), lit) << which;
    }
    Firmware fw;
};

TEST_F(LedsSegs, OnOffSwitchKeepStateAndPinEqual) {
    expect_led('l', false);
    expect_led('r', false);
    fw.board.write32(PDATB, fw.board.read32(PDATB) | 0x30);  // other port B bits must survive
    fw.call("led_on", {'l'});
    expect_led('l', true);
    expect_led('r', false);
    fw.call("led_switch", {'r'});
    expect_led('r', true);
    fw.call("led_switch", {'r'});
    expect_led('r', false);
    fw.call("led_off", {'l'});
    expect_led('l', false);
    EXPECT_EQ(fw.board.read32(PDATB) & 0x30, 0x30u);
}

TEST_F(LedsSegs, UnknownSelectorChangesNothing) {
    uint32_t before = fw.board.read32(PDATB);
    for (const char* f : {"led_on", "led_off", "led_switch"}) fw.call(f, {'x'});
    EXPECT_EQ(fw.board.read32(PDATB), before);
    expect_led('l', false);
    expect_led('r', false);
}

TEST_F(LedsSegs, DigitPatterns) {
    static const struct {
        uint32_t ch;
        uint8_t latch;
        const char* segments;
    } kPatterns[] = {
        {0, 0x12, "abcdef"},  {1, 0x9F, "bc"},      {2, 0x31, "abdeg"},    {3, 0x15, "abcdg"},
        {4, 0x9C, "bcfg"},    {5, 0x54, "acdfg"},   {6, 0x50, "acdefg"},   {7, 0x1F, "abc"},
        {8, 0x10, "abcdefg"}, {9, 0x1C, "abcfg"},   {'A', 0x18, "abcefg"}, {'B', 0xD0, "cdefg"},
        {'C', 0x72, "adef"},  {'D', 0x91, "bcdeg"}, {'E', 0x70, "adefg"},  {'F', 0x78, "aefg"},
    };
    for (const auto& p : kPatterns) {
        fw.call("segs_putchar", {p.ch});
        EXPECT_EQ(fw.board.digit_display().latch(), p.latch) << p.ch;
        EXPECT_EQ(fw.board.digit_display().segments(), p.segments) << p.ch;
        EXPECT_EQ(fw.call("segs_status"), p.ch);
    }
}

TEST_F(LedsSegs, CharacterOutsideTheTableLeavesTheDigitButIsRemembered) {
    fw.call("segs_putchar", {8});
    fw.call("segs_putchar", {'8'});
    EXPECT_EQ(fw.board.digit_display().latch(), 0x10);
    EXPECT_EQ(fw.call("segs_status"), uint32_t('8'));
    fw.call("segsoff");
    EXPECT_EQ(fw.board.digit_display().latch(), 0xFF);
    EXPECT_EQ(fw.call("segs_status"), uint32_t('X'));
    EXPECT_TRUE(fw.reports.empty()) << fw.reports.front();
}

}  // namespace
}  // namespace vboard::test
