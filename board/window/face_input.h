// What the person's mouse and keyboard do to the board's face: a click on a
// key holds it down until the mouse button comes up, a computer key holds its
// keypad key until it comes up, the mouse on the panel is the stylus. A
// keypad key held by the mouse and a keyboard key at once goes up when the
// last of them lets go.
//
// Computer keys besides the keypad's (see keypad_face.h): F1 and F2 hold the
// push buttons, F5 resets the chip, Shift+F5 cycles the power, F8 or Pause
// pauses and resumes, F12 marks the screen (an expect-screen in a recording),
// Ctrl+Q quits.
#pragma once

#include <SDL2/SDL_keycode.h>

#include <array>
#include <optional>
#include <set>

#include "layout.h"

namespace vboard::window {

// What the input asks of the board and the window.
class FaceActions {
public:
    virtual ~FaceActions() = default;
    virtual void press(int code) = 0;
    virtual void release(int code) = 0;
    virtual void button(int number, bool down) = 0;
    virtual void touch(PanelPixel p) = 0;
    virtual void move(PanelPixel p) = 0;
    virtual void untouch() = 0;
    virtual void toggle_pause() = 0;
    virtual void reset() = 0;
    virtual void power_cycle() = 0;
    virtual void mark_screen() = 0;
    virtual void quit() = 0;
};

class FaceInput {
public:
    explicit FaceInput(FaceActions& actions) : actions_(actions) {}

    void mouse_down(const Layout& layout, int x, int y);
    void mouse_move(const Layout& layout, int x, int y);
    void mouse_up();
    void key_down(SDL_Keycode key, uint16_t modifiers);
    void key_up(SDL_Keycode key);
    // The window lost the keyboard or the mouse: whatever they hold goes up,
    // as the key-up events will never come.
    void let_go_all();

    bool key_down_now(int code) const { return key_holders_[code] > 0; }

private:
    void hold_key(int code);
    void let_go_key(int code);
    void hold_button(int number);
    void let_go_button(int number);
    // The keypad key or push button a computer key stands for.
    std::optional<Hit> target_of(SDL_Keycode key) const;

    FaceActions& actions_;
    std::array<int, 16> key_holders_{};
    std::array<int, 2> button_holders_{};
    std::optional<Hit> mouse_grab_;
    std::optional<PanelPixel> stylus_at_;
    std::set<SDL_Keycode> keys_down_;
};

}  // namespace vboard::window
