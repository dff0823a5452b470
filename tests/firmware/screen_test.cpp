// Whole screens drawn by the firmware against stored pictures, and the
// script commands that take and check such pictures.
//
// The pictures are tests/data/*.png. After a deliberate change to how a
// screen looks, write them anew from what the panel shows with
//   UPDATE_GOLDEN=1 build/bin/firmware_tests --gtest_filter='Screen.*'
// and look at them before committing.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "display_fixture.h"
#include "screenshot.h"
#include "script.h"

namespace vboard::test {
namespace {

// Adds the picture check to the display fixture; the tests draw with firmware calls and then
// compare the whole panel at once.
class Screen : public Display {
protected:
    // An empty string from screen_mismatch means a match, so a failure prints its description of
    // the difference. With UPDATE_GOLDEN set the file is written first and then compared, which
    // still checks that the saved picture reads back the same.
    void expect_picture(const std::string& name) {
        std::string file = std::string(TEST_DATA_DIR) + "/" + name + ".png";
        if (std::getenv("UPDATE_GOLDEN")) save_png(file, panel_picture(fw.board.panel()));
        EXPECT_EQ(screen_mismatch(fw.board.panel(), file), "");
    }
};

TEST_F(Screen, GreysAndFrames) {
    // Sixteen strips 20 columns apart, one for each grey level: level 15 starts at column 300 and
    // ends at 320.
    for (uint32_t level = 0; level < 16; ++level) call({"lcd_draw_vline", {60, 0, 20 * level, level, 20}});
    call({"lcd_draw_box", {10, 80, 100, 150, 15, 1}});
    call({"lcd_draw_box", {120, 80, 200, 150, 15, 4}});
    call({"lcd_draw_box", {220, 80, 280, 140, 10, 10}});
    // The lines start at rows 180, 192 and 204 with levels 5, 10 and 15; the step of 12 exceeds
    // the largest last argument, 7, which keeps them apart.
    for (uint32_t i = 0; i < 3; ++i) call({"lcd_draw_hline", {10, 310, 180 + 12 * i, 5 + 5 * i, 3 + 2 * i}});
    expect_picture("greys_and_frames");
}

TEST_F(Screen, TextAndIcons) {
    // A status line and soft keys as the phone draws them, every printable
    // character in single size, and double-size text.
    call({"lcd_printf_x2", {10, 0, 15, text("|")}});
    call({"lcd_printf_x2", {300, 0, 15, text("~ ]")}});
    call({"lcd_draw_hline", {0, 320, 35, 15, 3}});
    std::string printable;
    for (char c = 33; c <= 126; ++c) printable += c;
    // The 94 characters split into 40, 40 and 14; substr stops at the end of the string for the
    // last line.
    for (uint32_t line = 0; line < 3; ++line)
        call({"lcd_puts", {0, 42 + 16 * line, 15, text(printable.substr(40 * line, 40))}});
    call({"lcd_printf_x2", {16, 95, 15, text("Hora: %i:0%i"), 12, 5}});
    // The literal is split because a hex escape takes every hex digit that follows, and the "a"
    // would become part of it.
    call({"lcd_puts_x2",
          {16, 130, 15,
           text("Espa\xF1"
                "a")}});
    call({"lcd_puts_x2", {16, 165, 15, text("Llamando...")}});
    call({"lcd_draw_hline", {0, 320, 200, 15, 3}});
    call({"lcd_printf_x2", {10, 205, 15, text("{")}});
    call({"lcd_printf_x2", {305, 205, 15, text("}")}});
    expect_picture("text_and_icons");
}

TEST_F(Screen, ScriptCommandsTakeFilesRelativeToTheScript) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vboard-screen-" + std::to_string(::getpid()));
    fs::create_directories(dir / "scripts");
    fs::create_directories(dir / "data");
    // The temporary stream closes at the end of its statement, so the script is complete on disk
    // before it is loaded.
    auto run = [&](const std::string& lines) {
        const fs::path file = dir / "scripts" / "check.vbs";
        std::ofstream(file) << lines;
        return Script::load(file.string()).run(fw.board, fw.board.now() + from_ms(100));
    };
    // The ".." stays in the path because the messages below are compared as text.
    const std::string shot = (dir / "scripts" / ".." / "data" / "shot.png").string();

    call({"lcd_puts", {40, 40, 15, text("shot")}});
    EXPECT_EQ(run("screenshot ../data/shot.png\nexpect-screen ../data/shot.png\n"), Script::Result::Completed);
    EXPECT_EQ(screen_mismatch(fw.board.panel(), (dir / "data" / "shot.png").string()), "");

    call({"lcd_putpixel", {5, 7, 3}});
    const std::string actual = (dir / "scripts" / ".." / "data" / "shot.actual.png").string(),
                      diff = (dir / "scripts" / ".." / "data" / "shot.diff.png").string();
    // This call also writes the two pictures that the next checks read.
    EXPECT_EQ(screen_mismatch(fw.board.panel(), shot),
              "the screen differs from " + shot + " in 1 pixel, within columns 5..5, rows 7..7; the screen is in " +
                  actual + ", the differences in red in " + diff);
    EXPECT_EQ(screen_mismatch(fw.board.panel(), actual), "");
    RgbImage red = load_rgb_png(diff);
    ASSERT_EQ(red.width, unsigned(Panel::kWidth));
    // Three bytes per pixel, row by row: row 7, column 5. The width check above makes this index
    // valid.
    const uint8_t* p = &red.pixels[3 * (7 * Panel::kWidth + 5)];
    EXPECT_TRUE(p[0] == 255 && p[1] == 0 && p[2] == 0) << "the differing pixel is not red";
    EXPECT_EQ(red.pixels[0], red.pixels[1]) << "a pixel that matches is not grey";
    // A differing picture makes the script fail, while a missing one throws UserError.
    EXPECT_EQ(run("expect-screen ../data/shot.png\n"), Script::Result::Failed);
    try {
        run("expect-screen ../data/none.png\n");
        ADD_FAILURE() << "a missing picture passed";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "scripts" / ".." / "data" / "none.png").string()),
                  std::string::npos)
            << e.what();
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vboard::test
