// The font and the text functions on the real image.
#include <array>

#include "display_fixture.h"

namespace vboard::test {
namespace {

using Text = Display;

struct GlyphRows {
    int code;
    std::array<uint8_t, 16> rows;
};

// The glyphs whose rows are fixed: telling character shapes and the icons.
const GlyphRows kFixedGlyphs[] = {
    {'0', {0x00, 0x00, 0x00, 0x7C, 0xC6, 0xCE, 0xDE, 0xF6, 0xE6, 0xC6, 0xC6, 0x7C, 0x00, 0x00, 0x00, 0x00}},
    {'A', {0x00, 0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00}},
    {'a', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x0C, 0x7C, 0xCC, 0xCC, 0x76, 0x00, 0x00, 0x00, 0x00}},
    {'g', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x76, 0xCC, 0xCC, 0xCC, 0x7C, 0x0C, 0xCC, 0x78, 0x00, 0x00}},
    {'$', {0x00, 0x18, 0x18, 0x7C, 0xC6, 0xC2, 0xC0, 0x7C, 0x06, 0x86, 0xC6, 0x7C, 0x18, 0x18, 0x00, 0x00}},
    {']', {0x00, 0x00, 0x18, 0x18, 0x7E, 0x42, 0x5A, 0x42, 0x5A, 0x42, 0x5A, 0x42, 0x7E, 0x00, 0x00, 0x00}},
    {'{', {0x00, 0x00, 0x00, 0x30, 0x78, 0x78, 0x70, 0x70, 0x70, 0x78, 0x3E, 0x1F, 0x0F, 0x00, 0x00, 0x00}},
    {'|', {0x00, 0x1C, 0x22, 0x41, 0x1C, 0x22, 0x00, 0x7F, 0x55, 0x2A, 0x14, 0x08, 0x08, 0x08, 0x08, 0x08}},
    {'}', {0x00, 0xFF, 0x81, 0x81, 0x99, 0x99, 0x81, 0x99, 0xBD, 0xBD, 0xBD, 0xBD, 0x81, 0x81, 0x81, 0xFF}},
    {'~', {0x00, 0x00, 0x00, 0x00, 0x04, 0x22, 0x69, 0xE5, 0xE5, 0x69, 0x22, 0x04, 0x00, 0x00, 0x00, 0x00}},
    {209, {0x00, 0x00, 0x76, 0xDC, 0x00, 0x00, 0xDC, 0x66, 0x66, 0x66, 0x66, 0x66, 0x00, 0x00, 0x00, 0x00}},
    {241, {0x00, 0x00, 0x76, 0xDC, 0x00, 0x00, 0xDC, 0x66, 0x66, 0x66, 0x66, 0x66, 0x00, 0x00, 0x00, 0x00}},
};

TEST_F(Text, FixedGlyphsAreAsGiven) {
    for (const GlyphRows& g : kFixedGlyphs)
        for (int r = 0; r < 16; ++r) EXPECT_EQ(glyph_row(g.code, r), g.rows[r]) << "code " << g.code << " row " << r;
}

TEST_F(Text, FontLayout) {
    // Rows holding ink, as a bit mask: bit r for row r.
    auto inked_rows = [this](uint8_t code) {
        uint16_t rows = 0;
        for (int r = 0; r < 16; ++r)
            if (glyph_row(code, r)) rows |= 1u << r;
        return rows;
    };
    const std::string icons = "]{|}~";
    for (int code = 0; code < 256; ++code) {
        bool drawn = (code >= 33 && code <= 126) || code == 209 || code == 241;
        uint16_t rows = inked_rows(code);
        EXPECT_EQ(rows != 0, drawn) << "code " << code;
        if (!drawn || code > 126 || icons.find(char(code)) != std::string::npos) continue;
        EXPECT_EQ(rows & 0xC001, 0) << "rows 0, 14 and 15 of '" << char(code) << "'";
        if (code != '%') {
            for (int r = 0; r < 16; ++r) EXPECT_EQ(glyph_row(code, r) & 1, 0) << "column 7 of '" << char(code) << "'";
        }
    }
    auto within = [&](const std::string& chars, int first, int last) {
        uint16_t allowed = ((1u << (last + 1)) - 1) & ~((1u << first) - 1);
        for (char c : chars)
            EXPECT_EQ(inked_rows(c) & ~allowed, 0) << "'" << c << "' beyond rows " << first << ".." << last;
    };
    within("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 3, 11);
    within("acemnorsuvwxz", 6, 11);
    within("gpqy", 6, 13);
    within("bdfhkl", 3, 11);
    within("_", 13, 13);
}

struct Cell {
    int x, y;  // top left screen pixel
    uint8_t code;
    int scale;
};

struct TextCase {
    const char* name;
    bool over_ink;                     // the cells' surroundings hold level 7 first
    std::vector<std::string> strings;  // the calls' string arguments, "$0", "$1" ... in args
    std::vector<Call> calls;
    std::vector<Cell> cells;  // what is drawn, in order
    int64_t result;           // of the last call; -1: not checked
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextDraw : public Text, public ::testing::WithParamInterface<TextCase> {};

constexpr uint32_t S0 = 0xFFFF0000, S1 = 0xFFFF0001;  // stand for the case's strings

TEST_P(TextDraw, PaintsWholeCellsWhereExpected) {
    const TextCase& c = GetParam();
    Picture want = blank();
    if (c.over_ink) {
        call({"lcd_draw_vline", {240, 0, 0, 7, 320}});
        want.assign(want.size(), 7);
    }
    std::vector<uint32_t> strings;
    for (const std::string& s : c.strings) strings.push_back(text(s));
    uint32_t result = 0;
    for (Call k : c.calls) {
        for (uint32_t& a : k.args)
            if (a == S0 || a == S1) a = strings[a - S0];
        result = call(k);
    }
    for (const Cell& cl : c.cells) cell(want, cl.x, cl.y, cl.code, cl.scale);
    EXPECT_EQ(difference(screen(), want), "");
    if (c.result >= 0) {
        EXPECT_EQ(result, uint32_t(c.result));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextDraw,
    ::testing::Values(
        TextCase{"putchar_A", true, {}, {{"lcd_putchar", {0, 0, 15, 'A'}}}, {{0, 0, 'A', 1}}, -1},
        TextCase{"space_erases_its_cell", true, {}, {{"lcd_putchar", {8, 8, 15, ' '}}}, {{8, 8, ' ', 1}}, -1},
        TextCase{"zero_over_eight_leaves_no_trace",
                 false,
                 {},
                 {{"lcd_putchar", {40, 40, 15, '8'}}, {"lcd_putchar", {40, 40, 15, '0'}}},
                 {{40, 40, '0', 1}},
                 -1},
        TextCase{
            "puts_OK", false, {"OK"}, {{"lcd_puts", {10, 216, 15, S0}}}, {{10, 216, 'O', 1}, {18, 216, 'K', 1}}, -1},
        TextCase{"line_feed_is_an_empty_cell",
                 true,
                 {"A\nB"},
                 {{"lcd_puts", {0, 0, 15, S0}}},
                 {{0, 0, 'A', 1}, {8, 0, '\n', 1}, {16, 0, 'B', 1}},
                 -1},
        TextCase{"cell_past_column_319_runs_on_a_row_lower",
                 false,
                 {},
                 {{"lcd_putchar", {316, 20, 15, 'M'}}},
                 {{316, 20, 'M', 1}},
                 -1},
        TextCase{"printf_with_an_argument",
                 false,
                 {"%i"},
                 {{"lcd_printf", {16, 82, 15, S0, 42}}},
                 {{16, 82, '4', 1}, {24, 82, '2', 1}},
                 2},
        TextCase{"putchar_x2_A", true, {}, {{"lcd_putchar_x2", {10, 0, 15, 'A'}}}, {{1, 0, 'A', 2}}, -1},
        TextCase{"printf_x2_hora",
                 true,
                 {"Hora: "},
                 {{"lcd_printf_x2", {16, 50, 15, S0}}},
                 {{13, 50, 'H', 2},
                  {29, 50, 'o', 2},
                  {45, 50, 'r', 2},
                  {61, 50, 'a', 2},
                  {77, 50, ':', 2},
                  {93, 50, ' ', 2}},
                 6},
        TextCase{"status_icons_at_the_right_edge",
                 true,
                 {"~ ]"},
                 {{"lcd_printf_x2", {300, 0, 15, S0}}},
                 {{261, 1, '~', 2}, {277, 1, ' ', 2}, {293, 1, ']', 2}},
                 3},
        TextCase{"soft_key_at_the_right_edge",
                 false,
                 {"}"},
                 {{"lcd_printf_x2", {305, 205, 15, S0}}},
                 {{271, 206, '}', 2}},
                 1},
        TextCase{"n_with_tilde_from_multi_tap",
                 false,
                 {"\xF1"},
                 {{"lcd_puts_x2", {64, 100, 15, S0}}},
                 {{109, 100, 241, 2}},
                 -1},
        // The cell starts at column 2 * 8 - 19 = -3: its first columns wrap
        // to 65533 and beyond, far past the buffer's end.
        TextCase{"x2_cell_left_of_column_0", true, {}, {{"lcd_putchar_x2", {8, 50, 15, ' '}}}, {{-3, 50, ' ', 2}}, -1},
        // The paint screen's label: its last rows lie below the screen.
        TextCase{"x2_label_over_the_bottom",
                 false,
                 {"<--"},
                 {{"lcd_printf_x2", {303, 210, 15, S0}}},
                 {{587, 210, '<', 2}, {603, 210, '-', 2}, {619, 210, '-', 2}},
                 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Text, PutcharX2DoublesEveryGlyphPixel) {
    call({"lcd_putchar_x2", {10, 0, 15, 'A'}});
    Picture shown = screen();
    // The apex of the 'A', glyph row 3 column 3, is a 2x2 block.
    for (int y = 6; y <= 7; ++y)
        for (int x = 7; x <= 8; ++x) EXPECT_EQ(shown[y * kWidth + x], 15) << x << "," << y;
    EXPECT_EQ(shown[6 * kWidth + 6], 0);
    EXPECT_EQ(shown[6 * kWidth + 9], 0);
    EXPECT_EQ(shown[5 * kWidth + 7], 0);
}

TEST_F(Text, PrintfCutsItsOutputAt255Characters) {
    // Were a 256th character drawn, this 'W' would show: the 255 before are
    // blank cells.
    uint32_t fmt = text(std::string(255, ' ') + std::string(45, 'W'));
    for (const char* function : {"lcd_printf", "lcd_printf_x2"}) {
        EXPECT_EQ(call({function, {0, 0, 15, fmt}}), 255u) << function;
        EXPECT_EQ(difference(screen(), blank()), "") << function;
    }
}

}  // namespace
}  // namespace vboard::test
