/*
 * Turns mouse and keyboard events into calls on FaceActions. A press goes from the layout's hit or
 * target_of to a hold method, and the matching release goes to a let_go method; both change a
 * count of holders per key or button, and the board hears only of the first hold and the last
 * release. The mouse has one grab at a time, and keys_down_ remembers the computer keys that count
 * as holders.
 */
#include "face_input.h"

#include <SDL2/SDL_keyboard.h>

#include "keypad_face.h"

namespace vboard::window {

void FaceInput::hold_key(int code) {
    // With the mouse and a computer key both on key 5, the count runs 1, 2, 1, 0, which gives one
    // press and one release.
    if (key_holders_[code]++ == 0) actions_.press(code);
}

void FaceInput::let_go_key(int code) {
    if (key_holders_[code] > 0 && --key_holders_[code] == 0) actions_.release(code);
}

void FaceInput::hold_button(int number) {
    if (button_holders_[number - 1]++ == 0) actions_.button(number, true);
}

void FaceInput::let_go_button(int number) {
    if (button_holders_[number - 1] > 0 && --button_holders_[number - 1] == 0) actions_.button(number, false);
}

void FaceInput::mouse_down(const Layout& layout, int x, int y) {
    if (mouse_grab_) return;
    Hit hit = layout.hit(x, y);
    switch (hit.kind) {
        case Hit::Kind::Key: hold_key(hit.index); break;
        case Hit::Kind::Button: hold_button(hit.index); break;
        case Hit::Kind::Panel:
            stylus_at_ = layout.panel_pixel(x, y);
            actions_.touch(*stylus_at_);
            break;
        // The three controls act on the click itself and return before the grab is stored, so the
        // mouse_up that follows has nothing to let go.
        case Hit::Kind::Pause: actions_.toggle_pause(); return;
        case Hit::Kind::Reset: actions_.reset(); return;
        case Hit::Kind::Power: actions_.power_cycle(); return;
        case Hit::Kind::None: return;
    }
    mouse_grab_ = hit;
}

void FaceInput::mouse_move(const Layout& layout, int x, int y) {
    if (!mouse_grab_ || mouse_grab_->kind != Hit::Kind::Panel) return;
    PanelPixel p = layout.panel_pixel(x, y);
    // A Panel grab is stored only after stylus_at_ is set, so it has a value here. Motion within
    // one panel pixel is not reported.
    if (p.column == stylus_at_->column && p.row == stylus_at_->row) return;
    stylus_at_ = p;
    actions_.move(p);
}

void FaceInput::mouse_up() {
    if (!mouse_grab_) return;
    Hit grab = *mouse_grab_;
    mouse_grab_.reset();
    switch (grab.kind) {
        case Hit::Kind::Key: let_go_key(grab.index); break;
        case Hit::Kind::Button: let_go_button(grab.index); break;
        case Hit::Kind::Panel:
            stylus_at_.reset();
            actions_.untouch();
            break;
        default: break;
    }
}

std::optional<Hit> FaceInput::target_of(SDL_Keycode key) const {
    if (key == SDLK_F1) return Hit{Hit::Kind::Button, 1};
    if (key == SDLK_F2) return Hit{Hit::Kind::Button, 2};
    if (auto code = key_for(key)) return Hit{Hit::Kind::Key, *code};
    return std::nullopt;
}

void FaceInput::key_down(SDL_Keycode key, uint16_t modifiers) {
    if (key == SDLK_q && (modifiers & KMOD_CTRL)) return actions_.quit();
    if (key == SDLK_F5) return (modifiers & KMOD_SHIFT) ? actions_.power_cycle() : actions_.reset();
    if (key == SDLK_F8 || key == SDLK_PAUSE) return actions_.toggle_pause();
    if (key == SDLK_F12) return actions_.mark_screen();
    // With Ctrl or Alt the key is meant for the window, not the keypad.
    if (modifiers & (KMOD_CTRL | KMOD_ALT)) return;
    std::optional<Hit> target = target_of(key);
    // A key already in the set adds no second holder, since its single key_up could not take both
    // away.
    if (!target || !keys_down_.insert(key).second) return;
    if (target->kind == Hit::Kind::Key)
        hold_key(target->index);
    else
        hold_button(target->index);
}

void FaceInput::key_up(SDL_Keycode key) {
    // Only keys that key_down matched are in the set, and target_of looks at nothing but the key,
    // so it finds the same target again whatever the modifiers are now.
    if (keys_down_.erase(key) == 0) return;
    std::optional<Hit> target = target_of(key);
    if (target->kind == Hit::Kind::Key)
        let_go_key(target->index);
    else
        let_go_button(target->index);
}

void FaceInput::let_go_all() {
    mouse_up();
    while (!keys_down_.empty()) key_up(*keys_down_.begin());
}

}  // namespace vboard::window
