// Paint mode on the real image: the paint screen, the palette's hit areas,
// strokes and the ways out. Positions come from lists in place of the
// touchscreen's measurements; a finger on the panel holds the press line PG2
// low while a stroke runs.
#include <utility>
#include <vector>

#include "phone_fixture.h"

namespace vboard::test {
namespace {

constexpr uint32_t kMeasured = Firmware::kScratch + 0x10000;  // next position's address, then x, y pairs
constexpr uint32_t kStubs = Firmware::kScratch + 0x1F000;
constexpr uint32_t kPositions = 2000;

using Position = std::pair<uint16_t, uint16_t>;  // x from the left, y from the bottom

class Paint : public Phone {
protected:
    void SetUp() override {
        Phone::SetUp();
        // ts_samples2coord(xs, ys, *x, *y): the next pair of a list, as ts_getpos.
        const uint32_t coord[] = {0xE59FC01C, 0xE59C0000, 0xE1D010B0, 0xE1C210B0, 0xE1D010B2,
                                  0xE1C310B0, 0xE2800004, 0xE58C0000, 0xE12FFF1E, kMeasured};
        code(kStubs, coord);
        fw.redirect("ts_samples2coord", kStubs);
        script_touches();
        fw.return_at_once("ts_scan");
        fw.take_console();
    }
    // A list of positions, its last one repeated as long as the finger stays.
    void positions(uint32_t list, std::vector<Position> p) {
        p.resize(kPositions, p.back());
        pairs(list, p);
    }
    // The finger on the panel pulls the press line low; where it is does not
    // matter, the positions come from the lists.
    void press_line(bool pressed) {
        if (pressed)
            fw.board.touch_panel().touch(160, 120);
        else
            fw.board.touch_panel().untouch();
    }

    // One stroke from `start`, the finger lifted `ms` later.
    void stroke(Position start, std::vector<Position> measured, double ms = 3) {
        positions(kMeasured, std::move(measured));
        fw.write16(kPosition, start.first);
        fw.write16(kPosition + 2, start.second);
        press_line(true);
        fw.later(from_ms(ms), [this] { press_line(false); });
        fw.call("ts_paint", {kPosition, kPosition + 2});
    }
    static void block(Picture& p, int x, int row, uint8_t level) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (x + dx >= 0 && x + dx < 320 && row + dy >= 0 && row + dy < 240)
                    p[kWidth * (row + dy) + x + dx] = level;
    }
    uint8_t salir() { return fw.board.read8(local("salir")); }

    static constexpr uint32_t kPosition = Firmware::kScratch + 0x1F800;
};

TEST_F(Paint, TheScreenHasCanvasSeparatorFourSwatchesAndTheExitField) {
    fw.call("pantalla_paint_init");
    Picture want = blank();
    paint(want, {260, 0, 262, 239, 15});
    const uint8_t levels[] = {15, 10, 5, 0};
    for (unsigned k = 0; k < 4; ++k) {
        const unsigned top = 5 + 50 * k;
        paint(want, {270, top, 311, top + 41, 15});
        paint(want, {272, top + 2, 309, top + 39, levels[k]});
    }
    paint(want, {260, 205, 319, 207, 15});
    draw_x2(want, 303, 210, "<--");
    EXPECT_EQ(difference(frame(), want), "");
}

struct MenuCase {
    const char* name;
    uint16_t x, row;
    uint8_t color, salir;
    friend void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }
};

class PaletteTouch : public Paint, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(PaletteTouch, SetsTheBrushOrTheExit) {
    fw.set_var8("color", 7);
    fw.board.write8(local("salir"), 0);
    fw.call("ts_menu", {GetParam().x, GetParam().row});
    EXPECT_EQ(fw.var8("color"), GetParam().color);
    EXPECT_EQ(salir(), GetParam().salir);
}

INSTANTIATE_TEST_SUITE_P(
    Areas, PaletteTouch,
    ::testing::Values(MenuCase{"swatch_15", 280, 20, 15, 0}, MenuCase{"swatch_10", 280, 70, 10, 0},
                      MenuCase{"swatch_5", 280, 120, 5, 0}, MenuCase{"swatch_0", 280, 170, 0, 0},
                      MenuCase{"swatch_corner", 309, 44, 15, 0}, MenuCase{"left_of_the_swatches", 270, 20, 7, 0},
                      MenuCase{"right_of_the_swatches", 310, 20, 7, 0}, MenuCase{"between_swatches", 280, 50, 7, 0},
                      MenuCase{"separator_gap", 265, 100, 7, 0}, MenuCase{"exit_field", 300, 220, 7, 1},
                      MenuCase{"exit_corner", 261, 206, 7, 1}, MenuCase{"left_of_the_exit", 260, 220, 7, 0},
                      MenuCase{"above_the_exit", 300, 205, 7, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Paint, AStrokePaintsABlockPerMeasurementStartingWhereItBegan) {
    fw.set_var8("color", 10);
    Picture want = frame();
    stroke({100, 140}, {{150, 60}});
    block(want, 100, 100, 10);
    block(want, 150, 180, 10);
    EXPECT_EQ(difference(frame(), want), "");
    const std::string console = fw.take_console();
    EXPECT_EQ(console.substr(0, 11), "\n\rPintandoo");
    EXPECT_EQ(console.find_first_not_of('o', 10), std::string::npos);
    EXPECT_EQ(fw.read16(kPosition), 150) << "the last measurement is handed back";
}

TEST_F(Paint, BlocksAtTheEdgesLoseThePixelsOffTheScreen) {
    Picture want = frame();
    stroke({0, 240}, {{0, 0}});
    block(want, 0, 0, 15);
    block(want, 0, 240, 15);
    EXPECT_EQ(difference(frame(), want), "");
    fw.take_console();
}

TEST_F(Paint, SlidingOntoTheExitFieldEndsPaintWhenTheFingerIsLifted) {
    fw.call("pantalla_paint_init");
    positions(kTouched, {{100, 140}, {10, 10}});
    positions(kMeasured, {{300, 20}});
    press_line(true);
    fw.later(from_ms(3), [this] { press_line(false); });
    fw.set_var8("estado", 8);
    fw.call("paint");
    EXPECT_EQ(estado(), 0);
    EXPECT_EQ(fw.board.read32(kTouched), kTouched + 8) << "one touch taken by paint itself";
    Picture p = frame();
    EXPECT_EQ(p[kWidth * 100 + 100], 15) << "the block at the last canvas position";
    fw.take_console();
}

TEST_F(Paint, AnExitTouchTakenByPaintItselfWaitsForOneMoreTouch) {
    positions(kTouched, {{300, 20}, {50, 50}, {60, 60}});
    fw.set_var8("estado", 8);
    fw.call("paint");
    EXPECT_EQ(estado(), 0);
    EXPECT_EQ(fw.board.read32(kTouched), kTouched + 12) << "the exit touch and the one after it";
}

TEST_F(Paint, OnlyTheFirstVisitAfterPowerUpCalibrates) {
    // The calibration's own dialogue is the touchscreen's business: here it
    // returns at once, and its entries are counted.
    fw.return_at_once("ts_calibrate");
    idle();
    for (int visit = 0; visit < 2; ++visit) {
        positions(kTouched, {{300, 20}, {50, 50}});  // the exit field, then one more touch
        press_for('C');
        EXPECT_EQ(entries("ts_calibrate", 500), visit == 0 ? 1 : 0) << "visit " << visit;
        EXPECT_EQ(fw.board.read32(kTouched), kTouched + 12) << "paint ran and ended";
        fw.board.run_for(from_ms(1000));
    }
}

}  // namespace
}  // namespace vboard::test
