// The touchscreen driver on the real image, with the board's touch panel
// pressed while its functions run.
#include <cstdio>
#include <deque>
#include <memory>

#include "display_fixture.h"

namespace vboard::test {
namespace {

class Ts : public Display {
protected:
    void SetUp() override {
        Display::SetUp();
        fw.call("ts_on");
        fw.take_console();
    }

    TouchPanel& panel() { return fw.board.touch_panel(); }
    void set_calibration(uint16_t xmin, uint16_t xmax, uint16_t ymin, uint16_t ymax) {
        fw.set_var16("xmin", xmin);
        fw.set_var16("xmax", xmax);
        fw.set_var16("ymin", ymin);
        fw.set_var16("ymax", ymax);
    }
    uint16_t out16(int n) { return fw.read16(kOut + 4 * n); }

    // ts_getpos with a touch at (column, row) held from `press` to `release`.
    void getpos_touched(int column, int row, Cycles press = from_ms(10), Cycles release = from_ms(100)) {
        fw.later(press, [=, this] { panel().touch(column, row); });
        fw.later(release, [this] { panel().untouch(); });
        fw.call("ts_getpos", {kOut, kOut + 4});
    }

    // Runs the board while the panel is touched at (column, row) for 100 ms,
    // then for another 100 ms lifted.
    void tap(int column, int row) {
        panel().touch(column, row);
        fw.board.run_for(from_ms(100));
        panel().untouch();
        fw.board.run_for(from_ms(100));
    }

    static constexpr uint32_t kOut = Firmware::kScratch + 0x2000;
};

struct CoordCase {
    const char* name;
    uint16_t xmin, xmax, ymin, ymax;
    uint16_t x_sample, y_sample;
    uint16_t x, y;
    friend void PrintTo(const CoordCase& c, std::ostream* os) { *os << c.name; }
};

class TsCoord : public Ts, public ::testing::WithParamInterface<CoordCase> {};

TEST_P(TsCoord, ClampsToTheEdgesAndScalesBetween) {
    const CoordCase& c = GetParam();
    set_calibration(c.xmin, c.xmax, c.ymin, c.ymax);
    fw.board.write32(kOut, 0xFFFFFFFF);
    fw.board.write32(kOut + 4, 0xFFFFFFFF);
    fw.call("ts_samples2coord", {c.x_sample, c.y_sample, kOut, kOut + 4});
    EXPECT_EQ(out16(0), c.x);
    EXPECT_EQ(out16(1), c.y);
    EXPECT_EQ(fw.board.read32(kOut) >> 16, 0xFFFFu) << "a 16-bit store";
}

INSTANTIATE_TEST_SUITE_P(Cases, TsCoord,
                         ::testing::Values(CoordCase{"below_both", 100, 900, 150, 850, 99, 149, 0, 0},
                                           CoordCase{"at_the_low_edges", 100, 900, 150, 850, 100, 150, 0, 0},
                                           CoordCase{"between", 100, 900, 150, 850, 500, 500, 160, 120},
                                           CoordCase{"at_the_high_edges", 100, 900, 150, 850, 900, 850, 320, 240},
                                           CoordCase{"above_both", 100, 900, 150, 850, 901, 851, 320, 240},
                                           // The product needs more than 16 bits.
                                           CoordCase{"full_range", 0, 1023, 0, 1023, 1000, 1000, 312, 234},
                                           // Equal readings leave no range: the edges still clamp,
                                           // a reading equal to them gives 0.
                                           CoordCase{"no_range_equal", 500, 500, 300, 300, 500, 300, 0, 0},
                                           CoordCase{"no_range_around", 500, 500, 300, 300, 501, 299, 320, 0},
                                           CoordCase{"uncalibrated", 0, 0, 0, 0, 0, 5, 0, 240}),
                         [](const auto& info) { return std::string(info.param.name); });

// X settles at its third conversion, Y at its second even though its first
// already had the stable value; each axis averages the five that follow.
TEST_F(Ts, ScanSettlesThenAveragesTheNextFive) {
    // In place of the panel, each input gives these conversions in turn.
    auto feed = [this](int input, std::deque<uint32_t> results) {
        auto left = std::make_shared<std::deque<uint32_t>>(std::move(results));
        fw.board.adc().connect(input, [left](Cycles) {
            uint32_t r = left->empty() ? 0 : left->front();
            if (!left->empty()) left->pop_front();
            return r / double(Adc::kMaxResult);
        });
    };
    feed(1, {500, 507, 503, 510, 511, 512, 513, 519});  // AIN1: X
    feed(0, {300, 300, 301, 302, 303, 304, 310});       // AIN0: Y
    double ms;
    fw.timed_call("ts_scan", {kOut, kOut + 4}, ms);
    EXPECT_EQ(out16(0), 513u);
    EXPECT_EQ(out16(1), 304u);
    EXPECT_GE(ms, 20) << "each axis waits 10 ms for the panel";
    EXPECT_EQ(fw.board.read32(0x01D2002C) & 0xF0, 0xB0u) << "left in the idle pattern";
}

TEST_F(Ts, ScanReadsXOnAin1AndYOnAin0) {
    panel().touch(100, 60);
    fw.call("ts_scan", {kOut, kOut + 4});
    // 80 + 100 / 319 * 860 and 80 + 179 / 239 * 860, with the noise averaged.
    EXPECT_NEAR(out16(0), 350, 2);
    EXPECT_NEAR(out16(1), 724, 2);
}

TEST_F(Ts, GetposWaitsForTheReleaseAndGivesThePressPosition) {
    set_calibration(80, 940, 80, 940);
    fw.later(from_ms(10), [this] { panel().touch(100, 60); });
    fw.later(from_ms(200), [this] { panel().move(250, 200); });
    fw.later(from_ms(500), [this] { panel().untouch(); });
    fw.board.begin_call(fw.sym("ts_getpos"), {kOut, kOut + 4});
    fw.board.run_for(from_ms(499), [this] { return fw.board.call_returned(); });
    EXPECT_FALSE(fw.board.call_returned()) << "returned while the screen was pressed";
    fw.board.run_for(from_ms(10), [this] { return fw.board.call_returned(); });
    ASSERT_TRUE(fw.board.call_returned());
    fw.board.end_call();
    EXPECT_NEAR(out16(0), 100, 1);
    EXPECT_NEAR(240 - out16(1), 60, 1);
}

TEST_F(Ts, OffGatesTheConverterAndOnBringsItBack) {
    constexpr uint32_t CLKCON = 0x01D80004, kAdcClock = 1u << 12;
    fw.call("ts_off");
    EXPECT_EQ(fw.board.read32(CLKCON) & kAdcClock, 0u);
    fw.call("ts_on");
    EXPECT_EQ(fw.board.read32(CLKCON) & kAdcClock, kAdcClock);
    panel().touch(100, 60);
    fw.call("ts_scan", {kOut, kOut + 4});
    EXPECT_NEAR(out16(0), 350, 2) << "awake again";
}

// The start-up's port set-up already has PE4..PE7 as outputs: whatever else
// ts_init did to port E would show here.
TEST_F(Ts, InitSetsUpThePanelAndLeavesUart0Receiving) {
    EXPECT_EQ(fw.board.read32(0x01D20028), 0x255A9u) << "PCONE";
    EXPECT_EQ(fw.board.read32(0x01D2002C) & 0xF0, 0xB0u) << "PDATE: the idle pattern";
    EXPECT_EQ(fw.board.read32(0x01D40004), 19u) << "ADCPSR";
    fw.board.uart0().host_send("k");
    EXPECT_EQ(fw.call("uart0_getchar"), uint32_t('k'));
}

// The whole dialogue, touched on its marks; every prompt is drawn over the
// last at (10, 216).
TEST_F(Ts, CalibrationDialogue) {
    fw.board.begin_call(fw.sym("ts_calibrate"));
    fw.board.run_for(from_ms(100));
    Picture want = blank();
    draw_text(want, 10, 200, "Calibrando la pantalla tactil...", 1);
    draw_text(want, 10, 216, "Pulse cualquier parte de la pantalla", 1);
    EXPECT_EQ(difference(screen(), want), "");

    tap(200, 100);
    draw_text(want, 10, 216, "Pulse la esquina superior izquierda:", 1);
    paint(want, {0, 0, 2, 3, 15});
    EXPECT_EQ(difference(screen(), want), "");
    EXPECT_EQ(fw.take_console(), "") << "the first touch is not printed";

    tap(0, 0);
    char line[64];
    std::snprintf(line, sizeof line, "\n\rxmin: %u - ymax: %u", fw.var16("xmin"), fw.var16("ymax"));
    EXPECT_EQ(fw.take_console(), line);
    EXPECT_NEAR(fw.var16("xmin"), 80, 2);
    EXPECT_NEAR(fw.var16("ymax"), 940, 2);
    paint(want, {0, 0, 2, 3, 0});
    draw_text(want, 304, 216, "OK", 1);
    EXPECT_EQ(difference(screen(), want), "");

    fw.board.run_for(from_ms(1100));
    draw_text(want, 10, 216, "Pulse la esquina inferior derecha:     ", 1);
    paint(want, {316, 236, 318, 239, 15});
    EXPECT_EQ(difference(screen(), want), "");

    tap(318, 239);
    std::snprintf(line, sizeof line, "\n\rxmax: %u - ymin: %u", fw.var16("xmax"), fw.var16("ymin"));
    EXPECT_EQ(fw.take_console(), line);
    EXPECT_NEAR(fw.var16("xmax"), 937, 2);
    EXPECT_NEAR(fw.var16("ymin"), 80, 2);
    paint(want, {316, 236, 318, 239, 0});
    draw_text(want, 288, 216, "OK", 1);
    EXPECT_EQ(difference(screen(), want), "");

    fw.board.run_for(from_ms(1100));
    draw_text(want, 10, 216, "Pulse sobre la cruz:                  ", 1);
    paint(want, {154, 119, 163, 119, 15});
    paint(want, {159, 114, 159, 123, 15});
    EXPECT_EQ(difference(screen(), want), "");

    tap(159, 119);
    paint(want, {154, 119, 163, 119, 0});
    paint(want, {159, 114, 159, 123, 0});
    draw_text(want, 178, 216, "OK", 1);
    EXPECT_EQ(difference(screen(), want), "");
    EXPECT_FALSE(fw.board.call_returned());

    fw.board.run_for(from_ms(1100), [this] { return fw.board.call_returned(); });
    ASSERT_TRUE(fw.board.call_returned());
    fw.board.end_call();
    EXPECT_EQ(difference(screen(), blank()), "");
    EXPECT_EQ(fw.take_console(), "");
}

// Corners whose readings cannot map the screen (paint mode's exit field, 59
// columns by 34 rows, needs ten readings of each axis) start the dialogue
// again; usable ones go on to the cross, however close together.
struct CornersCase {
    const char* name;
    int left, top, right, bottom;  // where the two corners are touched
    bool asked_again;
    friend void PrintTo(const CornersCase& c, std::ostream* os) { *os << c.name; }
};

class TsCorners : public Ts, public ::testing::WithParamInterface<CornersCase> {};

TEST_P(TsCorners, UnusableCornersAreAskedForAgain) {
    const CornersCase& c = GetParam();
    fw.return_at_once("sw_delay_s");  // the pause after each "OK"
    auto corners = [this](int left, int top, int right, int bottom) {
        tap(160, 120);
        tap(left, top);
        tap(right, bottom);
    };
    fw.board.begin_call(fw.sym("ts_calibrate"));
    fw.board.run_for(from_ms(100));
    corners(c.left, c.top, c.right, c.bottom);

    Picture again = blank();
    draw_text(again, 10, 200, "Calibrando la pantalla tactil...", 1);
    draw_text(again, 10, 216, "Pulse cualquier parte de la pantalla", 1);
    Picture accepted = blank();
    draw_text(accepted, 10, 200, "Calibrando la pantalla tactil...", 1);
    draw_text(accepted, 10, 216, "Pulse sobre la cruz:                  ", 1);
    paint(accepted, {154, 119, 163, 119, 15});
    paint(accepted, {159, 114, 159, 123, 15});
    EXPECT_EQ(difference(screen(), c.asked_again ? again : accepted), "");

    // Usable corners the second time round.
    int left = c.left, top = c.top, right = c.right, bottom = c.bottom;
    if (c.asked_again) {
        left = top = 0, right = 318, bottom = 239;
        corners(left, top, right, bottom);
    }
    tap(159, 119);
    fw.board.run_for(from_ms(100), [this] { return fw.board.call_returned(); });
    ASSERT_TRUE(fw.board.call_returned());
    fw.board.end_call();
    // The panel reads 80..940 from edge to edge; Y grows upwards.
    auto x_reading = [](int column) { return 80 + column * 860.0 / 319; };
    auto y_reading = [](int row) { return 80 + (239 - row) * 860.0 / 239; };
    EXPECT_NEAR(fw.var16("xmin"), x_reading(left), 2);
    EXPECT_NEAR(fw.var16("ymax"), y_reading(top), 2);
    EXPECT_NEAR(fw.var16("xmax"), x_reading(right), 2);
    EXPECT_NEAR(fw.var16("ymin"), y_reading(bottom), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, TsCorners,
                         ::testing::Values(CornersCase{"same_spot", 150, 100, 150, 100, true},
                                           CornersCase{"x_edges_equal", 150, 0, 150, 239, true},
                                           CornersCase{"x_reversed", 300, 0, 20, 239, true},
                                           CornersCase{"y_reversed", 0, 239, 318, 0, true},
                                           // 15 columns or rows apart: about 40 readings of X,
                                           // 54 of Y, too few for the exit field.
                                           CornersCase{"x_too_close", 150, 0, 165, 239, true},
                                           CornersCase{"y_too_close", 0, 100, 318, 115, true},
                                           // 23 columns and 24 rows: 62 and 86 readings.
                                           CornersCase{"close_but_usable", 100, 60, 123, 84, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Ts, AfterCalibrationATouchGivesItsPosition) {
    fw.board.begin_call(fw.sym("ts_calibrate"));
    fw.board.run_for(from_ms(100));
    tap(160, 120);
    tap(0, 0);
    fw.board.run_for(from_ms(1100));
    tap(318, 239);
    fw.board.run_for(from_ms(1100));
    tap(159, 119);
    fw.board.run_for(from_ms(1100), [this] { return fw.board.call_returned(); });
    ASSERT_TRUE(fw.board.call_returned());
    fw.board.end_call();
    fw.take_console();

    const int points[][2] = {{0, 0}, {319, 239}, {160, 120}, {20, 200}, {300, 30}, {75, 180}};
    for (const auto& p : points) {
        getpos_touched(p[0], p[1]);
        EXPECT_NEAR(out16(0), p[0], 2) << p[0] << ", " << p[1];
        EXPECT_NEAR(240 - out16(1), p[1], 2) << p[0] << ", " << p[1];
    }
}

}  // namespace
}  // namespace vboard::test
