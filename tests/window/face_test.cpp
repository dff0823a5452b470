// The window's face: the keypad as printed on the board, the computer keys
// that stand for its keys, where things sit at each scale, and what the
// mouse and keyboard do with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <SDL2/SDL_keyboard.h>

#include "face_input.h"
#include "keypad.h"
#include "keypad_face.h"
#include "layout.h"

namespace vboard::window {
namespace {

// Checks the lookups behind the window's face first (keypad table, computer keys, layout
// rectangles, scale) and then the input built on them. The input tests feed mouse and keyboard
// events to a FaceInput, which reports what they ask for through the FaceActions interface. Log
// implements that interface and turns each call into one line of text. Comparing the whole list of
// lines makes a missing, extra or misplaced request fail the test.
TEST(KeypadFace, EachKeySitsWhereTheBoardPrintsItsName) {
    const char* rows[] = {"123A", "456B", "789C", "E0FD"};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The table gives the code at a place and grid_position gives the place of a code, so
            // the two must agree: row 3, column 0 holds the code named E, and that code must lead
            // back to 3 and 0.
            const KeyFace& k = kKeypadFace[r][c];
            EXPECT_EQ(Keypad::name_of(k.code), rows[r][c]);
            EXPECT_EQ(grid_position(k.code).row, r);
            EXPECT_EQ(grid_position(k.code).column, c);
        }
}

TEST(KeypadFace, ComputerKeysStandForKeypadKeys) {
    struct Case {
        SDL_Keycode key;
        // No value means the key stands for no keypad key. F12 is one of these, although FaceInput
        // does take it as a request to mark the screen.
        std::optional<int> code;
    } cases[] = {
        {SDLK_0, 0},
        {SDLK_9, 9},
        {SDLK_KP_0, 0},
        {SDLK_KP_7, 7},
        {SDLK_a, 10},
        {SDLK_f, 15},
        {SDLK_RETURN, 14},
        {SDLK_KP_ENTER, 14},
        {SDLK_BACKSPACE, 10},
        {SDLK_DELETE, 10},
        {SDLK_SPACE, 15},
        {SDLK_g, std::nullopt},
        {SDLK_F12, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(key_for(c.key), c.code) << SDL_GetKeyName(c.key);
}

TEST(Layout, EveryPartIsFoundWhereItIsDrawnAtEveryScale) {
    for (int scale : {1, 2, 3}) {
        Layout l(scale);
        // Aims at the middle of a rectangle in window pixels, so hit has to use the same scale and
        // offsets as the rectangles.
        auto centre = [&](const Rect& r) { return l.hit(r.x + r.w / 2, r.y + r.h / 2); };
        for (int code = 0; code < 16; ++code) {
            EXPECT_EQ(centre(l.key(code)), (Hit{Hit::Kind::Key, code})) << scale;
            const Rect& r = l.key(code);
            EXPECT_LE(r.x + r.w, l.width());
            EXPECT_LE(r.y + r.h, l.height());
        }
        EXPECT_EQ(centre(l.panel()), (Hit{Hit::Kind::Panel, 0}));
        EXPECT_EQ(centre(l.button(1)), (Hit{Hit::Kind::Button, 1}));
        EXPECT_EQ(centre(l.button(2)), (Hit{Hit::Kind::Button, 2}));
        EXPECT_EQ(centre(l.pause()), (Hit{Hit::Kind::Pause, 0}));
        EXPECT_EQ(centre(l.reset()), (Hit{Hit::Kind::Reset, 0}));
        EXPECT_EQ(centre(l.power()), (Hit{Hit::Kind::Power, 0}));
        // The window's top left corner belongs to no part, which is what a default Hit stands for.
        EXPECT_EQ(l.hit(0, 0), Hit{});
        for (const Rect* r : {&l.status(), &l.hint()}) EXPECT_LE(r->y + r->h, l.height());
    }
}

TEST(Layout, PanelPixelsAreSquaresOfTheScaleAndTheStylusStaysOnTheGlass) {
    Layout l(3);
    const Rect& p = l.panel();
    struct Case {
        int x, y, column, row;
    } cases[] = {
        {p.x, p.y, 0, 0},
        {p.x + 2, p.y + 2, 0, 0},
        {p.x + 3, p.y + 5, 1, 1},
        {p.x + p.w - 1, p.y + p.h - 1, 319, 239},
        {p.x - 10, p.y - 1, 0, 0},            // dragged off to the top left
        {p.x + p.w + 50, p.y + 30, 319, 10},  // and off to the right
    };
    for (const Case& c : cases) {
        // The offset from the panel's corner is divided by the scale and rounded down: at scale 3,
        // an offset of 3 and 5 gives column 1, row 1. Outside the panel each axis is clamped on
        // its own, so 50 pixels past the right edge and 30 down gives 319 and 10.
        PanelPixel px = l.panel_pixel(c.x, c.y);
        EXPECT_EQ(px.column, c.column) << c.x << "," << c.y;
        EXPECT_EQ(px.row, c.row) << c.x << "," << c.y;
    }
}

TEST(Layout, TheScaleIsTheLargestThatFits) {
    EXPECT_EQ(Layout::fit_scale(Layout::kWidth * 2, Layout::kHeight * 2), 2);
    // The tighter side decides: one pixel short of three widths gives 2, although the height has
    // room for 5.
    EXPECT_EQ(Layout::fit_scale(Layout::kWidth * 3 - 1, Layout::kHeight * 5), 2);
    EXPECT_EQ(Layout::fit_scale(Layout::kWidth * 5, Layout::kHeight * 3 + 1), 3);
    // The scale does not drop below 1, even in a space smaller than the panel alone.
    EXPECT_EQ(Layout::fit_scale(100, 100), 1);
}

// The input's requests as lines, in order.
struct Log : FaceActions {
    std::vector<std::string> lines;
    void press(int code) override { lines.push_back("press " + std::to_string(code)); }
    void release(int code) override { lines.push_back("release " + std::to_string(code)); }
    void button(int n, bool down) override {
        lines.push_back("button " + std::to_string(n) + (down ? " down" : " up"));
    }
    void touch(PanelPixel p) override { lines.push_back("touch " + xy(p)); }
    void move(PanelPixel p) override { lines.push_back("move " + xy(p)); }
    void untouch() override { lines.push_back("untouch"); }
    void toggle_pause() override { lines.push_back("pause"); }
    void reset() override { lines.push_back("reset"); }
    void power_cycle() override { lines.push_back("power"); }
    void mark_screen() override { lines.push_back("mark"); }
    void quit() override { lines.push_back("quit"); }
    static std::string xy(PanelPixel p) { return std::to_string(p.column) + " " + std::to_string(p.row); }
};

class FaceInputTest : public ::testing::Test {
protected:
    // Only presses, at the middle of the rectangle. A test that needs the release calls mouse_up
    // itself, which takes no position.
    void click_down(const Rect& r) { input.mouse_down(layout, r.x + r.w / 2, r.y + r.h / 2); }
    Layout layout{2};
    Log log;
    // Built on log, so log has to be declared before it.
    FaceInput input{log};
};

TEST_F(FaceInputTest, AClickedKeyStaysDownUntilTheMouseButtonComesUpWhereverTheMouseGoes) {
    click_down(layout.key(5));
    // No part lies at 0, 0, so the key is still down only because the press is remembered, not
    // because of where the mouse is.
    input.mouse_move(layout, 0, 0);
    EXPECT_TRUE(input.key_down_now(5));
    input.mouse_up();
    click_down(layout.button(2));
    input.mouse_up();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"press 5", "release 5", "button 2 down", "button 2 up"}));
}

TEST_F(FaceInputTest, AKeyHeldByMouseAndKeyboardGoesUpWhenTheLastLetsGo) {
    click_down(layout.key(10));
    input.key_down(SDLK_BACKSPACE, 0);
    input.key_down(SDLK_DELETE, 0);
    // Key 10 now has three holders: the mouse, Backspace and Delete. Letting go of the first two
    // must add no line, and only Delete's key up brings the release.
    input.mouse_up();
    input.key_up(SDLK_BACKSPACE);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"press 10"}));
    input.key_up(SDLK_DELETE);
    EXPECT_EQ(log.lines.back(), "release 10");
}

TEST_F(FaceInputTest, KeyUpsWithoutTheirKeyDownAndRepeatedDownsChangeNothing) {
    input.key_up(SDLK_4);
    input.key_down(SDLK_4, 0);
    // A held key makes the system send further key downs, which must not become further presses.
    input.key_down(SDLK_4, 0);
    input.key_up(SDLK_4);
    input.key_up(SDLK_4);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"press 4", "release 4"}));
}

TEST_F(FaceInputTest, LosingTheFocusLetsGoOfEverything) {
    input.key_down(SDLK_RETURN, 0);
    input.key_down(SDLK_F1, 0);
    click_down(layout.key(0));
    // Ends holds from both sources at once: Return on key 14, F1 on button 1 and the mouse on key
    // 0. The expected list also fixes the order, keypad keys before the button.
    input.let_go_all();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"press 14", "button 1 down", "press 0", "release 0", "release 14",
                                                   "button 1 up"}));
    EXPECT_FALSE(input.key_down_now(14));
}

TEST_F(FaceInputTest, TheMouseOnThePanelIsTheStylus) {
    const Rect& p = layout.panel();
    // At scale 2 the offset 20, 40 is panel pixel 10, 20. The offset 21, 41 rounds down to the
    // same pixel and so adds no move, while 22, 40 is column 11.
    input.mouse_down(layout, p.x + 20, p.y + 40);
    input.mouse_move(layout, p.x + 21, p.y + 41);  // the same panel pixel
    input.mouse_move(layout, p.x + 22, p.y + 40);
    input.mouse_up();
    input.mouse_move(layout, p.x + 40, p.y + 40);  // no longer touching
    EXPECT_EQ(log.lines, (std::vector<std::string>{"touch 10 20", "move 11 20", "untouch"}));
}

TEST_F(FaceInputTest, WindowKeysAndControls) {
    // Quitting is only a request to the FaceActions, so the input goes on taking the events that
    // follow.
    input.key_down(SDLK_q, KMOD_LCTRL);
    input.key_down(SDLK_1, KMOD_LCTRL);  // meant for the window, not the keypad
    input.key_down(SDLK_F5, 0);
    input.key_down(SDLK_F5, KMOD_LSHIFT);
    input.key_down(SDLK_F8, 0);
    input.key_down(SDLK_F12, 0);
    // The three controls act on the press, without a mouse_up between them.
    click_down(layout.pause());
    click_down(layout.reset());
    click_down(layout.power());
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"quit", "reset", "power", "pause", "mark", "pause", "reset", "power"}));
}

}  // namespace
}  // namespace vboard::window
