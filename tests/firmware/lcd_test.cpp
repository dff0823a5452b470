// The LCD driver on the real image: controller set-up, pixel addressing and
// the drawing primitives, seen in the frame buffer and on the panel.
#include "display_fixture.h"

namespace vboard::test {
namespace {

constexpr uint32_t LCDCON1 = 0x01F00000;

using Lcd = Display;

TEST_F(Lcd, InitProgramsTheControllerOntoTheFrameBuffer) {
    static constexpr struct {
        uint32_t address, value;
    } kSetup[] = {
        {0x01F00000, 0x0000D021},
        {0x01F00004, 0x00013CEF},
        {0x01F00008, 0x16180000},
        {0x01F0000C, 0x00184B00},
        {0x01F00010, 0x00000050},
        {0x01F00014, 0x00000000},
        {0x01F00018, 0x00000000},
        {0x01F0001C, 0x00000000},
        {0x01F00020, 0x0000A5A5},
        {0x01F00024, 0x0BA5DA65},
        {0x01F00028, 0x000A5A5F},
        {0x01F0002C, 0x00000D6B},
        // DP3_4 is written 0x00077DBE and keeps its 16 bits.
        {0x01F00030, 0x0EB7B5ED},
        {0x01F00034, 0x00007DBE},
        {0x01F00038, 0x0007EBDF},
        {0x01F0003C, 0x07FDFBFE},
        {0x01F00044, 0x00012210},
    };
    for (auto [address, value] : kSetup) {
        uint32_t got = fw.board.read32(address);
        if (address == LCDCON1) got &= 0x3FFFFF;  // LINECNT counts on its own
        EXPECT_EQ(got, value) << hex32(address);
    }
    EXPECT_EQ(fw.call("lcd_status"), 1u);
}

TEST_F(Lcd, OnAndOffSwitchOnlyTheVideoOutput) {
    call({"lcd_putpixel", {3, 4, 15}});
    fw.call("lcd_off");
    EXPECT_EQ(fw.call("lcd_status"), 1u);
    EXPECT_EQ(fw.board.read32(LCDCON1) & 0x3FFFFF, 0x0000D020u);
    EXPECT_EQ(screen(), blank()) << "no picture with the output off";
    fw.call("lcd_on");
    EXPECT_EQ(fw.call("lcd_status"), 0u);
    EXPECT_EQ(fw.board.read32(LCDCON1) & 0x3FFFFF, 0x0000D021u);
    Picture want = blank();
    plot(want, 3, 4, 15);
    EXPECT_EQ(difference(screen(), want), "") << "the frame buffer is untouched";
}

struct PixelCase {
    const char* name;
    uint16_t x, y;
    uint8_t color;
    uint32_t word;
    unsigned shift;  // of the pixel's nibble in the word
    uint8_t stored;
};
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class LcdPixel : public Lcd, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(LcdPixel, LandsInItsNibbleAlone) {
    const PixelCase& c = GetParam();
    const uint32_t at = kFrameBuffer + 4 * c.word;
    fw.board.write32(at, 0x12345678);
    call({"lcd_putpixel", {c.x, c.y, c.color}});
    EXPECT_EQ(fw.board.read32(at), (0x12345678u & ~(0xFu << c.shift)) | uint32_t(c.stored) << c.shift);
    EXPECT_EQ(call({"lcd_getpixel", {c.x, c.y}}), c.stored);
    for (uint32_t w = 0; w < kFrameWords; ++w) {
        if (w != c.word) {
            ASSERT_EQ(fw.board.read32(kFrameBuffer + 4 * w), 0u) << "word " << w;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LcdPixel,
                         ::testing::Values(PixelCase{"origin_top_nibble", 0, 0, 0xA, 0, 28, 0xA},
                                           PixelCase{"seventh_bottom_nibble", 7, 0, 0xA, 0, 0, 0xA},
                                           PixelCase{"eighth_next_word", 8, 0, 0xA, 1, 28, 0xA},
                                           PixelCase{"next_row_word_40", 0, 1, 0xA, 40, 28, 0xA},
                                           PixelCase{"column_320_is_the_next_row", 320, 5, 0xA, 240, 28, 0xA},
                                           PixelCase{"last_pixel", 319, 239, 0xA, 9599, 0, 0xA},
                                           PixelCase{"colour_kept_to_its_nibble", 1, 0, 0x3C, 0, 24, 0xC}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Beyond {
    uint16_t x, y;
};
void PrintTo(const Beyond& b, std::ostream* os) { *os << "(" << b.x << ", " << b.y << ")"; }

class LcdBeyondTheBuffer : public Lcd, public ::testing::WithParamInterface<Beyond> {};

// The guard band after the buffer holds ink-like data: a read that strayed
// there would not give 0, a write would show in TearDown.
TEST_P(LcdBeyondTheBuffer, IsDroppedAndReadsAsZero) {
    auto [x, y] = GetParam();
    call({"lcd_putpixel", {x, y, 15}});
    EXPECT_EQ(call({"lcd_getpixel", {x, y}}), 0u);
    for (uint32_t w = 0; w < kFrameWords; ++w) ASSERT_EQ(fw.board.read32(kFrameBuffer + 4 * w), 0u) << "word " << w;
}

INSTANTIATE_TEST_SUITE_P(Cases, LcdBeyondTheBuffer,
                         ::testing::Values(Beyond{0, 240}, Beyond{320, 239}, Beyond{100, 1000}, Beyond{65535, 65535},
                                           Beyond{65533, 50}));

struct DrawCase {
    const char* name;
    std::vector<Call> calls;
    std::vector<Rect> painted;  // in order, over a blank screen
};
void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class LcdDraw : public Lcd, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(LcdDraw, PaintsExactlyItsPixels) {
    Picture want = blank();
    for (const Call& c : GetParam().calls) call(c);
    for (const Rect& r : GetParam().painted) paint(want, r);
    EXPECT_EQ(difference(screen(), want), "");
}

const Rect kBoxFrame[] = {{270, 5, 311, 6, 15}, {270, 45, 311, 46, 15}, {270, 7, 271, 44, 15}, {310, 7, 311, 44, 15}};

INSTANTIATE_TEST_SUITE_P(
    Cases, LcdDraw,
    ::testing::Values(
        DrawCase{"hline_three_rows", {{"lcd_draw_hline", {0, 320, 35, 15, 3}}}, {{0, 35, 319, 37, 15}}},
        DrawCase{"hline_empty_span", {{"lcd_draw_hline", {10, 10, 100, 15, 5}}}, {}},
        DrawCase{"hline_reversed_span", {{"lcd_draw_hline", {20, 10, 100, 15, 5}}}, {}},
        DrawCase{"hline_width_0", {{"lcd_draw_hline", {10, 20, 100, 15, 0}}}, {}},
        DrawCase{"hline_runs_on_into_the_next_row",
                 {{"lcd_draw_hline", {310, 330, 10, 15, 1}}},
                 {{310, 10, 319, 10, 15}, {0, 11, 9, 11, 15}}},
        DrawCase{"vline_three_columns", {{"lcd_draw_vline", {240, 200, 80, 15, 3}}}, {{80, 200, 82, 239, 15}}},
        DrawCase{"vline_reversed_bounds", {{"lcd_draw_vline", {38, 199, 0, 15, 320}}}, {}},
        DrawCase{"vline_width_0", {{"lcd_draw_vline", {240, 0, 5, 15, 0}}}, {}},
        DrawCase{"vline_fills_the_middle_area", {{"lcd_draw_vline", {199, 38, 0, 10, 320}}}, {{0, 38, 319, 198, 10}}},
        DrawCase{"box_covers_its_frame",
                 {{"lcd_draw_box", {270, 5, 310, 45, 15, 2}}},
                 {std::begin(kBoxFrame), std::end(kBoxFrame)}},
        DrawCase{"box_hole_filled_exactly",
                 {{"lcd_draw_box", {270, 5, 310, 45, 15, 2}}, {"lcd_draw_vline", {45, 7, 272, 5, 38}}},
                 {kBoxFrame[0], kBoxFrame[1], kBoxFrame[2], kBoxFrame[3], {272, 7, 309, 44, 5}}},
        DrawCase{"box_one_pixel_thick",
                 {{"lcd_draw_box", {10, 10, 20, 20, 15, 1}}},
                 {{10, 10, 20, 10, 15}, {10, 20, 20, 20, 15}, {10, 11, 10, 19, 15}, {20, 11, 20, 19, 15}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lcd, ClearZeroesEveryWord) {
    for (uint32_t w = 0; w < kFrameWords; ++w) fw.board.write32(kFrameBuffer + 4 * w, 0x9ABCDEF1 + w);
    fw.call("lcd_clear");
    for (uint32_t w = 0; w < kFrameWords; ++w) ASSERT_EQ(fw.board.read32(kFrameBuffer + 4 * w), 0u) << "word " << w;
}

}  // namespace
}  // namespace vboard::test
