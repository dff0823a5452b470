// The LCD controller's scan-out and the panel, through the registers on a
// manual clock, with memory the test fills.
#include <gtest/gtest.h>

#include <functional>

#include "clock.h"
#include "interrupt_controller.h"
#include "io_ports.h"
#include "lcd_controller.h"
#include "panel.h"
#include "strict_reports.h"

namespace vboard {
namespace {

constexpr uint32_t LCDCON1 = 0x00, LCDCON2 = 0x04, LCDSADDR1 = 0x08, LCDSADDR2 = 0x0C, LCDSADDR3 = 0x10, LCDCON3 = 0x40;
constexpr uint32_t PCOND = 0x1C;

// The range is half open: kSdramEnd is the first address past the 8 MB.
constexpr uint32_t kSdramBase = 0x0C000000, kSdramEnd = 0x0C800000;
// This is where LCDSADDR1 = 0x16180000 points. Bits 26:21 hold the bank, 0x30, which times 4 MB is
// 0x0C000000; bits 20:0 hold the base in halfwords, 0x180000, which is 0x300000 bytes.
constexpr uint32_t kFrame = 0x0C300000;

// Distinct contents for every word of SDRAM, so that a frame read from the
// wrong place, or split into lines at the wrong place, shows.
uint32_t scrambled(uint32_t address) {
    // The product wraps modulo 2^32. The multiplier is odd, so different addresses still have
    // different products before the shifts mix the bits.
    uint32_t x = address * 2654435761u;
    return x ^ (x >> 13) ^ (x << 7);
}

// Grey level of pixel m of a frame stored at `base` as the phone stores it:
// eight pixels a word, the leftmost in the top nibble.
uint8_t stored_level(const std::function<uint32_t(uint32_t)>& memory, uint32_t base, uint32_t m) {
    // Pixel 13 lies in the second word, at base + 4, and is shifted down by 28 - 4 * 5 = 8 bits.
    // With 0x12345670 there, the result is 6.
    return (memory(base + 4 * (m / 8)) >> (28 - 4 * (m % 8))) & 0xF;
}

// A test sets memory and the registers, then asks either lcdc.scan_out() for the frame or
// panel.levels() for what the glass shows, which also depends on port D. The controller fetches
// pixels through bus_master, which calls back into memory, and sees the clock gate through a
// lambda on clock_on. Both are looked up at the time of use, so tests may replace them after
// construction.
class LcdModel : public ::testing::Test {
protected:
    Clock clock;
    Reporter reporter{clock};
    InterruptController intc{reporter};
    IoPorts ports{reporter, intc};
    bool clock_on = true;
    std::function<uint32_t(uint32_t)> memory = [](uint32_t) { return 0u; };
    // SDRAM as the test's function gives it; nothing outside.
    struct TestMemory : BusMaster {
        explicit TestMemory(LcdModel& t) : test(t) {}
        // The access size is ignored and the function's value is returned whole, so memory
        // functions are written for word reads at word addresses. An empty result stands for an
        // address where nothing answers.
        std::optional<uint32_t> read(uint32_t a, unsigned) override {
            if (a < kSdramBase || a >= kSdramEnd) return std::nullopt;
            return test.memory(a);
        }
        bool write(uint32_t, uint32_t, unsigned) override { return false; }
        // Set while the fixture is still being constructed, so the constructor may store this
        // reference but not use the fixture through it.
        LcdModel& test;
    } bus_master{*this};
    LcdController lcdc{reporter, clock, bus_master, [this] { return clock_on; }};
    Panel panel{reporter, lcdc, ports};
    StrictReports reports{reporter};

    // Two bits per pin, 10 for all eight pins of port D, give them their LCD function. The panel
    // stays at its background without it.
    void SetUp() override { ports.write(PCOND, 0xAAAA, 4); }
    // The phone's set-up: 320x240, 4-bit single scan, 16 greys, frame at
    // 0x0C300000, with `changes` on top; the video output off until LCDCON1
    // takes `lcdcon1` last.
    void program_phone_setup(std::vector<std::pair<uint32_t, uint32_t>> changes = {}, uint32_t lcdcon1 = 0x0000D021) {
        // ENVID is masked off first because the set-up registers written below would be reported
        // if the video were already on.
        lcdc.write(LCDCON1, lcdcon1 & ~1u, 4);
        lcdc.write(LCDCON2, 0x00013CEF, 4);
        lcdc.write(LCDSADDR1, 0x16180000, 4);
        lcdc.write(LCDSADDR2, 0x00184B00, 4);
        lcdc.write(LCDSADDR3, 0x00000050, 4);
        // Changes come after the phone's values so that they win, yet before the final enabling.
        // An LCDCON1 entry among them would be overwritten by the last write, which is why that
        // register has its own parameter.
        for (auto [offset, value] : changes) lcdc.write(offset, value, 4);
        lcdc.write(LCDCON1, lcdcon1, 4);
    }
};

TEST_F(LcdModel, PhoneSetupShowsTheBufferPixelForPixel) {
    // The markers sit at the edges where an addressing slip would show. A line of 320 four-bit
    // pixels takes 160 bytes and the frame 38400, so its last word is at +38396, and the word at
    // +38400 must not appear in the picture.
    memory = [](uint32_t a) -> uint32_t {
        switch (a) {
            case kFrame: return 0x89ABCDEF;          // (0..7, 0)
            case kFrame + 4: return 0x12345670;      // (8..15, 0)
            case kFrame + 160: return 0xF0000000;    // (0, 1)
            case kFrame + 38396: return 0x0000000F;  // (319, 239)
            case kFrame + 38400: return 0xFFFFFFFF;  // beyond the frame
            default: return 0;
        }
    };
    program_phone_setup();
    LcdController::Frame f = lcdc.scan_out();
    ASSERT_EQ(f.width, 320u);
    ASSERT_EQ(f.height, 240u);
    std::vector<uint8_t> expected(320 * 240, 0);
    // The leftmost pixel is the top nibble: 0x89ABCDEF becomes levels 8 to 15, and 0x12345670
    // becomes 1 to 7 followed by a 0 that the vector already holds.
    for (int k = 0; k < 8; ++k) expected[k] = 8 + k;
    for (int k = 0; k < 7; ++k) expected[8 + k] = 1 + k;
    expected[320] = 15;
    expected[320 * 240 - 1] = 15;
    EXPECT_EQ(f.levels, expected);
    EXPECT_EQ(panel.levels(), expected);
}

struct ScanCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> writes;  // on top of the phone's set-up
    uint32_t lcdcon1;
    unsigned width;
    uint32_t base;
    // The result counts pixels, not bytes. For example, 640 * y + x says that successive lines
    // start 640 pixels, or 320 bytes, apart.
    uint32_t (*stored)(unsigned x, unsigned y);  // frame pixel (x, y) is this pixel from base
    bool inverted;
    bool lcdbasel_reported;
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class LcdScan : public LcdModel, public ::testing::WithParamInterface<ScanCase> {};

// The expected picture is computed from memory and the case's stored function, independently of
// the controller. Mismatches are summed, so a wrong layout gives one failure instead of tens of
// thousands. The size checks are ASSERTs because the loop indexes levels with them.
TEST_P(LcdScan, PictureFollowsTheRegisters) {
    const ScanCase& c = GetParam();
    memory = scrambled;
    program_phone_setup(c.writes, c.lcdcon1);
    LcdController::Frame f = lcdc.scan_out();
    ASSERT_EQ(f.width, c.width);
    ASSERT_EQ(f.height, 240u);
    size_t wrong = 0;
    for (unsigned y = 0; y < f.height; ++y)
        for (unsigned x = 0; x < f.width; ++x) {
            uint8_t level = stored_level(memory, c.base, c.stored(x, y));
            if (c.inverted) level = 15 - level;
            wrong += f.levels[y * f.width + x] != level;
        }
    EXPECT_EQ(wrong, 0u);
    if (c.lcdbasel_reported) reports.take("LCDBASEL");
}

// LCDSADDR1 and LCDSADDR3 count in halfwords of four pixels: base + 80 is one line of 320 pixels
// later, base + 2 is 8 pixels later, and an OFFSIZE of 2 stretches the line step to 328. HOZVAL 80
// gives (80 + 1) * 4 = 324 pixels, with each line starting where the one before ended. LCDBASEL is
// expected to be base + (OFFSIZE + PAGEWIDTH) * 240, so cases that move the base or the step alone
// are reported, while the wider screen sets it to match and is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, LcdScan,
    ::testing::Values(
        ScanCase{"as_programmed",
                 {},
                 0x0000D021,
                 320,
                 kFrame,
                 [](unsigned x, unsigned y) { return 320 * y + x; },
                 false,
                 false},
        ScanCase{"base_a_row_later",
                 {{LCDSADDR1, 0x16180000 + 80}},
                 0x0000D021,
                 320,
                 kFrame,
                 [](unsigned x, unsigned y) { return 320 * (y + 1) + x; },
                 false,
                 true},
        ScanCase{"base_a_word_later",
                 {{LCDSADDR1, 0x16180000 + 2}},
                 0x0000D021,
                 320,
                 kFrame,
                 [](unsigned x, unsigned y) { return 320 * y + x + 8; },
                 false,
                 true},
        ScanCase{"other_bank",
                 {{LCDSADDR1, 0x16380000}},
                 0x0000D021,
                 320,
                 0x0C700000,
                 [](unsigned x, unsigned y) { return 320 * y + x; },
                 false,
                 false},
        ScanCase{"hozval_one_too_many",
                 {{LCDCON2, 0x00014000 | 239}},
                 0x0000D021,
                 324,
                 kFrame,
                 [](unsigned x, unsigned y) { return 324 * y + x; },
                 false,
                 false},
        ScanCase{"offsize_one_word",
                 {{LCDSADDR3, (2 << 9) | 80}},
                 0x0000D021,
                 320,
                 kFrame,
                 [](unsigned x, unsigned y) { return 328 * y + x; },
                 false,
                 true},
        ScanCase{"view_port_of_a_wider_screen",
                 {{LCDSADDR3, (80 << 9) | 80}, {LCDSADDR2, 0x00180000 + 160 * 240}},
                 0x0000D021,
                 320,
                 kFrame,
                 [](unsigned x, unsigned y) { return 640 * y + x; },
                 false,
                 false},
        ScanCase{
            "invvd", {}, 0x0000D023, 320, kFrame, [](unsigned x, unsigned y) { return 320 * y + x; }, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LcdModel, ByteSwapPutsTheLowestAddressFirst) {
    memory = [](uint32_t a) { return a == kFrame ? 0x12345678u : 0u; };
    program_phone_setup();
    std::vector<uint8_t> first8(8);
    LcdController::Frame f = lcdc.scan_out();
    std::copy_n(f.levels.begin(), 8, first8.begin());
    EXPECT_EQ(first8, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8})) << "most significant nibble first";

    // ENVID goes off around the LCDSADDR2 write, since changing that register with the video on is
    // reported.
    lcdc.write(LCDCON1, 0x0000D020, 4);
    // Bit 29 turns on the byte swap; the frame end in the lower bits stays as it was. 0x12345678
    // is then shown as the bytes 78, 56, 34, 12.
    lcdc.write(LCDSADDR2, 0x00184B00 | 1u << 29, 4);
    lcdc.write(LCDCON1, 0x0000D021, 4);
    f = lcdc.scan_out();
    std::copy_n(f.levels.begin(), 8, first8.begin());
    // Little endian: the byte at the lowest address holds 0x78.
    EXPECT_EQ(first8, (std::vector<uint8_t>{7, 8, 5, 6, 3, 4, 1, 2}));
}

struct NoPictureCase {
    const char* name;
    uint32_t offset, value;
    bool clock_on;
    const char* report;  // nullptr: nothing to report
};
void PrintTo(const NoPictureCase& c, std::ostream* os) { *os << c.name; }

class LcdNoPicture : public LcdModel, public ::testing::WithParamInterface<NoPictureCase> {};

// Memory is all ones, so a picture that got through would be fully lit and could not pass for the
// background. The frame is asked for twice, once directly and once by the panel, which is how the
// test sees that the report comes only once.
TEST_P(LcdNoPicture, BlankAndReportedOnce) {
    const NoPictureCase& c = GetParam();
    memory = [](uint32_t) { return 0xFFFFFFFFu; };
    // An LCDCON1 value has to go in as the enabling write, because program_phone_setup writes that
    // register last.
    if (c.offset == LCDCON1)
        program_phone_setup({}, c.value);
    else
        program_phone_setup({{c.offset, c.value}});
    // The gate closes only now, so the registers are still programmed with the clock running.
    clock_on = c.clock_on;
    EXPECT_TRUE(lcdc.scan_out().empty());
    EXPECT_EQ(panel.levels(), std::vector<uint8_t>(320 * 240, 0)) << "the panel shows its background";
    if (!c.report) {
        EXPECT_TRUE(reports.empty()) << reports.listed();
        return;
    }
    reports.take(c.report);  // once, however often the frame is asked for: no other is left
}

// Each row departs from the phone's set-up in one place. LCDCON1 bits 6:5 select the scan: 01 is
// the supported 4-bit single scan, 10 is 8-bit and 00 dual. LCDSADDR1 bits 28:27 select the mode:
// 10 is 16 greys, 00 monochrome and 11 colour. Video switched off is a normal state and so has no
// report.
INSTANTIATE_TEST_SUITE_P(Cases, LcdNoPicture,
                         ::testing::Values(NoPictureCase{"envid_off", LCDCON1, 0x0000D020, true, nullptr},
                                           NoPictureCase{"eight_bit_single_scan", LCDCON1, 0x0000D041, true,
                                                         "8-bit single scan"},
                                           NoPictureCase{"dual_scan", LCDCON1, 0x0000D001, true, "dual scan"},
                                           NoPictureCase{"monochrome", LCDSADDR1, 0x06180000, true, "monochrome"},
                                           NoPictureCase{"colour", LCDSADDR1, 0x1E180000, true, "colour"},
                                           NoPictureCase{"inverted_vclk", LCDCON1, 0x0000D031, true, "polarity"},
                                           NoPictureCase{"self_refresh", LCDCON3, 1, true, "self-refresh"},
                                           NoPictureCase{"clock_gated", LCDCON1, 0x0000D021, false, "CLKCON"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LcdModel, FrameTimingAndLineCounter) {
    program_phone_setup();
    // 80 VCLKs of 26 MCLKs, VLINE pulse and delay of 4 each, 240 lines.
    constexpr Cycles kLine = 80 * 26 + 4 + 4;
    EXPECT_EQ(lcdc.frame_period(), kLine * 240);
    // LINECNT is the top ten bits of LCDCON1 and counts down, from 239 on the first line to 0 on
    // the last. Time is only advanced here, with no run_due, so the count has to follow from the
    // clock's time when the register is read.
    auto linecnt = [this] { return lcdc.read(LCDCON1, 4) >> 22; };
    EXPECT_EQ(linecnt(), 239u);
    clock.advance(kLine);
    EXPECT_EQ(linecnt(), 238u);
    // One line has already passed, so 238 more reach the start of the 240th, where the count is 0.
    clock.advance(kLine * 238);
    EXPECT_EQ(linecnt(), 0u);
    clock.advance(kLine);
    EXPECT_EQ(linecnt(), 239u) << "the next frame";
    // The lower 22 bits must read back as programmed, untouched by the running counter.
    EXPECT_EQ(lcdc.read(LCDCON1, 4) & 0x3FFFFF, 0x0000D021u);
    lcdc.write(LCDCON1, 0x0000D020, 4);
    EXPECT_EQ(lcdc.frame_period(), 0u);
}

TEST_F(LcdModel, PanelNeedsPortDInItsLcdFunction) {
    memory = [](uint32_t) { return 0xFFFFFFFFu; };
    // Only the lowest two bits change, from 10 to 01, so a single pin is wrong and the report
    // names PD0.
    ports.write(PCOND, 0xAAA9, 4);  // PD0 an output
    EXPECT_EQ(panel.levels(), std::vector<uint8_t>(320 * 240, 0));
    EXPECT_TRUE(reports.empty()) << "without video the pins do not matter yet:" << reports.listed();
    program_phone_setup();
    EXPECT_EQ(panel.levels(), std::vector<uint8_t>(320 * 240, 0));
    reports.take("PD0");
    ports.write(PCOND, 0xAAAA, 4);
    EXPECT_EQ(panel.levels(), std::vector<uint8_t>(320 * 240, 15));
}

TEST_F(LcdModel, PanelShowsAnotherFrameSizeFromItsTopLeft) {
    memory = [](uint32_t) { return 0xFFFFFFFFu; };
    // HOZVAL 39 gives (39 + 1) * 4 = 160 pixels and LINEVAL 99 gives 100 lines. The rest of the
    // 320x240 glass keeps level 0.
    program_phone_setup({{LCDCON2, (39 << 10) | 99}});  // 160x100
    std::vector<uint8_t> expected(320 * 240, 0);
    for (unsigned y = 0; y < 100; ++y) std::fill_n(expected.begin() + y * 320, 160, 15);
    EXPECT_EQ(panel.levels(), expected);
    // Two separate reports are expected. PAGEWIDTH is still 80 halfwords, so 100 lines end at
    // 0x180000 + 8000 = 0x181F40.
    reports.take("160x100");
    // LCDSADDR2 still ends the frame where a 320x240 one ends.
    reports.take("LCDBASEL is 0x00184B00; the single-scan frame ends at 0x00181F40");
}

TEST_F(LcdModel, FrameOutsideMemoryIsReported) {
    // The bank at 0x0FC00000: nothing there.
    program_phone_setup({{LCDSADDR1, 0x10000000 | (0x3F << 21)}, {LCDSADDR2, 80 * 240}});
    LcdController::Frame f = lcdc.scan_out();
    EXPECT_EQ(f.levels, std::vector<uint8_t>(320 * 240, 0));
    reports.take("0x0FC00000");
}

// The dithering patterns have four bits for each frame of their duty's
// period (DP1_2 uses four frames), DITHMODE 19; the bits above read 0.
TEST_F(LcdModel, DitheringRegistersKeepOnlyTheirBits) {
    // The masks follow from the rule above: DP4_7 has 7 frames of 4 bits, so 28 bits or 0xFFFFFFF,
    // and DP3_5 has 5, so 20 bits or 0xFFFFF.
    static constexpr struct {
        const char* name;
        uint32_t offset, reset, bits;
    } kCases[] = {
        {"DP1_2", 0x20, 0xA5A5, 0xFFFF},   {"DP4_7", 0x24, 0xBA5DA65, 0xFFFFFFF}, {"DP3_5", 0x28, 0xA5A5F, 0xFFFFF},
        {"DP2_3", 0x2C, 0xD6B, 0xFFF},     {"DP5_7", 0x30, 0xEB7B5ED, 0xFFFFFFF}, {"DP3_4", 0x34, 0x7DBE, 0xFFFF},
        {"DP4_5", 0x38, 0x7EBDF, 0xFFFFF}, {"DP6_7", 0x3C, 0x7FDFBFE, 0xFFFFFFF}, {"DITHMODE", 0x44, 0, 0x7FFFF},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(lcdc.read(c.offset, 4), c.reset) << c.name << " at reset";
        lcdc.write(c.offset, 0xFFFFFFFF, 4);
        EXPECT_EQ(lcdc.read(c.offset, 4), c.bits) << c.name;
    }
}

// Every set-up register written while ENVID is set is reported, once for each
// register until ENVID is set again; LCDCON1 may switch ENVID alone.
TEST_F(LcdModel, SetUpWithTheVideoOnIsReportedOncePerRegisterAndEnabling) {
    program_phone_setup();
    lcdc.write(LCDCON1, 0x0000D021, 4);
    // The value read back carries the line counter in its top bits. Those must not count as a
    // change, or the usual read, set bit, write back would be reported.
    lcdc.write(LCDCON1, lcdc.read(LCDCON1, 4) | 1, 4);
    EXPECT_TRUE(reports.empty()) << "ENVID set again, nothing else changed:" << reports.listed();

    // LCDCON1 needs a value that differs in more than ENVID, here 0xE021 against 0xD021. The
    // others are reported even when the value written is the one already there, as with LCDCON2.
    static constexpr struct {
        const char* name;
        uint32_t offset, value;
    } kRegisters[] = {
        {"LCDCON1", LCDCON1, 0x0000E021},
        {"LCDCON2", LCDCON2, 0x00013CEF},
        {"LCDCON3", LCDCON3, 0},
        {"LCDSADDR1", LCDSADDR1, 0x16180000},
        {"LCDSADDR2", LCDSADDR2, 0x00184B00},
        {"LCDSADDR3", LCDSADDR3, 0x00000050},
        {"REDLUT", 0x14, 0},
        {"GREENLUT", 0x18, 0},
        {"BLUELUT", 0x1C, 0},
        {"DP1_2", 0x20, 0xA5A5},
        {"DP6_7", 0x3C, 0x7FDFBFE},
        {"DITHMODE", 0x44, 0x12210},
    };
    for (const auto& r : kRegisters) {
        for (int storm = 0; storm < 3; ++storm) lcdc.write(r.offset, r.value, 4);
        EXPECT_TRUE(reports.take(std::string("hardware rule: LCDC: ") + r.name + " written while ENVID is set"))
            << r.name;
        EXPECT_TRUE(reports.empty()) << r.name << " reported once:" << reports.listed();
    }
    // The value differs from the current one in ENVID alone, so switching off is accepted, and the
    // set-up after it is too.
    lcdc.write(LCDCON1, 0x0000E020, 4);
    lcdc.write(LCDCON2, 0x00013CEF, 4);
    EXPECT_TRUE(reports.empty()) << "off, then set up:" << reports.listed();
    lcdc.write(LCDCON1, 0x0000E021, 4);
    lcdc.write(LCDCON2, 0x00013CEF, 4);
    reports.take("hardware rule: LCDC: LCDCON2 written while ENVID is set");  // enabled again: reported again
}

}  // namespace
}  // namespace vboard
