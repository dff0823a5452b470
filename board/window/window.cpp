/*
 * Runs the board in step with the wall clock and shows its face in an SDL window. Each pass of run
 * handles events and typed console text, asks the debugger, advances the board, then takes a
 * FaceState and draws it if it differs from shown_. The draw methods take the board's state from
 * shown_, not from the board. Actions on the keypad, buttons and stylus go through input, and the
 * recorder hears of them only when the board accepted them. The destructor takes the window's
 * listeners off the board before the things they use are gone.
 */
#include "window.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "board.h"
#include "keypad_face.h"
#include "palette.h"
#include "screenshot.h"

namespace vboard::window {

namespace {
using namespace palette;
// The board runs in slices of at most this much virtual time between looks
// at the wall clock, and gives the window a frame at least this often.
constexpr Cycles kSlice = kMclkHz / 200;
// A sixtieth of a second: the length of a frame, and also the limit on the wall time advance
// spends in it.
constexpr Pacer::Nanoseconds kFrame = 16'666'667;
}  // namespace

Pacer::Nanoseconds Window::wall_now() {
    // The steady clock never goes back, so a change of the system's time cannot upset the pacing.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Window::Window(Board& board, const WindowOptions& options, std::function<bool()> debugger)
    : board_(board), options_(options), debugger_(std::move(debugger)) {
    // The recording and the pseudo-terminal come before SDL, so a failure in either is reported
    // without a window appearing.
    if (!options.record_path.empty()) recorder_ = std::make_unique<Recorder>(options.record_path);
    if (options.console_pty) {
        pty_ = std::make_unique<ConsolePty>();
        std::fprintf(stderr, "vboard: the console is on %s\n", pty_->name().c_str());
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        throw UserError(std::string("cannot open the window (--headless runs without it): ") + SDL_GetError());
    // A scale of 0 means none was asked for, and 2 is used.
    int scale = options.scale ? options.scale : 2;
    SDL_Rect usable;
    std::string scale_notice;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && scale > Layout::fit_scale(usable.w, usable.h)) {
        int fits = Layout::fit_scale(usable.w, usable.h);
        // Only a scale that was asked for is worth a notice; the default shrinks without a word.
        if (options.scale)
            scale_notice = "--scale " + std::to_string(scale) + " is larger than the screen: " + std::to_string(fits);
        scale = fits;
    }
    // The window's size is taken from the layout, so the layout has to be ready first.
    layout_ = Layout(scale);
    std::string title = "vboard - " + std::filesystem::path(board.image().path).filename().string();
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, layout_.width(),
                               layout_.height(), SDL_WINDOW_RESIZABLE);
    if (!window_) throw UserError(std::string("cannot open the window: ") + SDL_GetError());
    // This is the size of the face at scale 1, the smallest that fit_scale returns; a smaller
    // window would cut the face off.
    SDL_SetWindowMinimumSize(window_, Layout::kWidth, Layout::kHeight);
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) throw UserError(std::string("cannot draw in the window: ") + SDL_GetError());
    // One texel per panel pixel at any scale; the renderer enlarges it when it is drawn, so a
    // change of scale does not need a new texture.
    panel_texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, Panel::kWidth, Panel::kHeight);
    text_ = std::make_unique<Text>(renderer_);
    text_->set_scale(layout_.scale());
    show(text_->notice());
    show(scale_notice);

    audio_out_ = std::make_unique<AudioOutput>();
    show(audio_out_->notice());
    // The speakers listen beside any --audio-out file.
    speakers_ = board_.codec().on_output(audio_out_->sink());
    if (options.host_microphone) {
        audio_in_ = std::make_unique<AudioInput>([this](const std::string& notice) { show(notice); });
        board_.codec().set_input(audio_in_->source());
    }
    console_listener_ = board_.on_console([this](uint8_t byte) { console_byte(byte); });
}

Window::~Window() {
    // The board outlives the window: it must not call into what goes now.
    board_.drop_console_listener(console_listener_);
    board_.codec().drop_output(speakers_);
    if (audio_in_) board_.codec().set_input({});
    audio_out_.reset();
    audio_in_.reset();
    // The cached labels are textures of this renderer, so they have to go before it does.
    text_.reset();
    if (panel_texture_) SDL_DestroyTexture(panel_texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

void Window::console_byte(uint8_t byte) {
    if (pty_)
        pty_->write(byte);
    else
        std::fputc(byte, stdout);
    // The watcher gets each byte whichever way the console goes, as its message decides the status
    // line and its colour.
    fatal_.byte(byte);
}

void Window::show(const std::string& notice) {
    // An empty notice does not clear the last one, and the same notice twice running is printed
    // once. The status line shows the latest; earlier ones remain on stderr only.
    if (notice.empty() || notice == notice_) return;
    notice_ = notice;
    std::fprintf(stderr, "vboard: %s\n", notice.c_str());
}

void Window::set_scale(int scale) {
    // Most steps of a resize keep the same whole scale, and returning here spares closing and
    // opening the fonts for each.
    if (scale == layout_.scale()) return;
    layout_ = Layout(scale);
    text_->set_scale(scale);
}

void Window::run(Cycles limit) {
    pacer_.start(wall_now(), board_.now());
    while (!quit_ && board_.now() < limit) {
        Pacer::Nanoseconds frame_start = wall_now();
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
        if (pty_) {
            std::string typed = pty_->read();
            // Typed text takes the same path as the face's actions, so the board can refuse it;
            // the reason is then reported and the text is gone.
            if (!typed.empty()) input([this, typed] { board_.uart0().host_send(typed); });
        }
        // Asked before advance, which must know in this same frame whether the CPU is held. The
        // status line uses the answer too.
        if (debugger_) debugger_halted_ = debugger_();
        advance(limit);
        // Console bytes reach stdout through its buffer; flushing once a frame shows a prompt
        // without a newline promptly.
        std::fflush(stdout);
        FaceState now = face();
        // A lost picture has to be drawn again even when the state is the same as before.
        if (picture_lost_ || now != shown_) {
            shown_ = std::move(now);
            picture_lost_ = false;
            draw();
            SDL_RenderPresent(renderer_);
            ++presented_;
        }
        // If the frame's work took 10 ms, about 6.7 ms are slept; if it took longer than a frame,
        // the next one starts at once.
        Pacer::Nanoseconds rest = kFrame - (wall_now() - frame_start);
        if (rest > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(rest));
    }
    // Written on the way out so that a replay also covers the time after the last action.
    if (recorder_) recorder_->finish(board_.now());
    if (!options_.screenshot_path.empty()) {
        // The board may have moved since the last frame shown, and draw works from shown_. The
        // picture is read back without presenting it, as SDL does not keep the back buffer's
        // contents after a present.
        shown_ = face();
        draw();
        save_picture(options_.screenshot_path);
    }
}

// Runs the board up to where the wall clock says it should be, in slices,
// and stops early when a frame's time is used up, so that the window keeps
// answering on a host that cannot keep up (the pacer then says so).
void Window::advance(Cycles limit) {
    Pacer::Nanoseconds start = wall_now();
    // Virtual time stands still while a debugger holds the CPU.
    if (debugger_halted_) {
        // Moving the origins each frame means that no lag has built up when the debugger lets go,
        // and the time spent halted is not caught up.
        pacer_.start(start, board_.now());
        return;
    }
    // While paused the pacer returns the board's present time, so the loop below does not run.
    Cycles target = std::min(limit, pacer_.target(start, board_.now()));
    // A slice is 5 ms of virtual time. The wall clock is looked at only between slices, so a frame
    // can run over by as long as one slice takes.
    while (board_.now() < target && wall_now() - start < kFrame)
        board_.run_until(std::min(target, board_.now() + kSlice));
}

void Window::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT: quit_ = true; break;
        case SDL_MOUSEBUTTONDOWN:
            // Other mouse buttons are ignored both ways, so releasing one cannot end a grab of the
            // left button.
            if (e.button.button == SDL_BUTTON_LEFT) input_.mouse_down(layout_, e.button.x, e.button.y);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) input_.mouse_up();
            break;
        case SDL_MOUSEMOTION: input_.mouse_move(layout_, e.motion.x, e.motion.y); break;
        case SDL_KEYDOWN:
            // Without this test, holding F8 would pause and resume again and again, as the keys
            // that act at once are not tracked as held.
            if (!e.key.repeat) input_.key_down(e.key.keysym.sym, e.key.keysym.mod);
            break;
        case SDL_KEYUP: input_.key_up(e.key.keysym.sym); break;
        case SDL_WINDOWEVENT:
            // Shown, exposed, resized, restored: the window system may have
            // dropped the picture.
            picture_lost_ = true;
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) input_.let_go_all();
            // The window keeps the size the person gave it, and the face takes the largest whole
            // scale: 1000 x 700 allows 1 across and 2 down, so it is drawn at 1 with background
            // around it.
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                set_scale(Layout::fit_scale(e.window.data1, e.window.data2));
            break;
        default: break;
    }
}

// An input the board may refuse (a debugger holds it in the past): it is said
// why, and the recorder does not hear of it. Whether it was applied.
bool Window::input(const std::function<void()>& apply) {
    try {
        board_.input(apply);
        return true;
    } catch (const UserError& e) {
        board_.reporter().info(e.what());
        return false;
    }
}

void Window::press(int code) {
    // The call to input stands first so that the key is pressed whether or not there is a
    // recorder.
    if (input([this, code] { board_.keypad().press(code); }) && recorder_)
        recorder_->press(board_.now(), Keypad::name_of(code));
}

void Window::release(int code) {
    if (input([this, code] { board_.keypad().release(code); }) && recorder_)
        recorder_->release(board_.now(), Keypad::name_of(code));
}

void Window::button(int number, bool down) {
    bool applied = input([this, number, down] {
        if (down)
            board_.buttons().press(number);
        else
            board_.buttons().release(number);
    });
    // The time is read after the action was applied, as for the other recorded actions.
    if (applied && recorder_) recorder_->button(board_.now(), number, down);
}

void Window::touch(PanelPixel p) {
    if (input([this, p] { board_.touch_panel().touch(p.column, p.row); }) && recorder_)
        recorder_->touch(board_.now(), p.column, p.row);
}

void Window::move(PanelPixel p) {
    if (input([this, p] { board_.touch_panel().move(p.column, p.row); }) && recorder_)
        recorder_->move(board_.now(), p.column, p.row);
}

void Window::untouch() {
    if (input([this] { board_.touch_panel().untouch(); }) && recorder_) recorder_->untouch(board_.now());
}

void Window::toggle_pause() {
    if (pacer_.paused())
        pacer_.resume(wall_now(), board_.now());
    else
        pacer_.pause();
    // Read after the change above, so the sound is paused exactly when the pacer is.
    audio_out_->set_paused(pacer_.paused());
}

void Window::reset() {
    board_.reset();
    // The old message belongs to the run before the reset; left in place it would keep the status
    // line at halted.
    fatal_.clear();
    if (recorder_) recorder_->command(board_.now(), "reset");
}

void Window::power_cycle() {
    board_.power_on();
    fatal_.clear();
    if (recorder_) recorder_->command(board_.now(), "power-cycle");
}

void Window::mark_screen() {
    if (!recorder_) {
        show("F12 marks the screen only while recording (--record)");
        return;
    }
    // A picture that cannot be written should not end the session.
    std::string path = recorder_->next_picture_path();
    // The picture is saved before its line is written. If saving fails, the script gets no
    // expect-screen for it, and the number is free for the next try.
    try {
        save_png(path, panel_picture(board_.panel()));
    } catch (const UserError& e) {
        show(e.what());
        return;
    }
    recorder_->mark_screen(board_.now());
    show("saved " + path + " and its expect-screen line");
}

void Window::fill(const Rect& r, SDL_Color c) {
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    SDL_Rect s{r.x, r.y, r.w, r.h};
    SDL_RenderFillRect(renderer_, &s);
}

// Adds what the board does not know to its part of the state. The pause, the status text and the
// scale are all compared in run, so a change in one of them alone brings a new drawing.
FaceState Window::face() {
    FaceState f = FaceState::of(board_);
    f.paused = pacer_.paused();
    f.status = status_text(figures_.at(wall_now(), board_.now(), pacer_.speed()));
    // Either a fatal message or a host that fell behind turns the status line to the warning
    // colour.
    f.warning = !fatal_.message().empty() || pacer_.behind();
    f.scale = layout_.scale();
    return f;
}

// Paints from back to front: the cleared background first, then the parts, each filling its box
// before the text on it.
void Window::draw() {
    SDL_SetRenderDrawColor(renderer_, kBackground.r, kBackground.g, kBackground.b, kBackground.a);
    SDL_RenderClear(renderer_);
    draw_panel();
    draw_keypad();
    draw_devices();
    draw_controls();
    draw_status();
}

void Window::draw_panel() {
    const Rect& p = layout_.panel();
    int s = layout_.scale();
    // The bezel reaches 4 units beyond the panel on each side, hence the 8 in width and height. It
    // is half of the layout's margin, so background remains around it.
    fill({p.x - 4 * s, p.y - 4 * s, p.w + 8 * s, p.h + 8 * s}, kBezel);
    // The greys of a screenshot, spread over the texture's three channels.
    void* pixels = nullptr;
    int pitch = 0;
    // If the lock fails, the texture is drawn with what it held before.
    if (SDL_LockTexture(panel_texture_, nullptr, &pixels, &pitch) == 0) {
        for (unsigned y = 0; y < Panel::kHeight; ++y) {
            // Rows are found by the pitch SDL gives, which may be larger than three bytes times
            // the width.
            auto* row = static_cast<uint8_t*>(pixels) + y * static_cast<unsigned>(pitch);
            for (unsigned x = 0; x < Panel::kWidth; ++x) {
                // The levels lie row after row, so pixel x of row y is at y * kWidth + x.
                uint8_t v = Panel::luminance(shown_.panel[y * Panel::kWidth + x]);
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
            }
        }
        SDL_UnlockTexture(panel_texture_);
    }
    SDL_Rect to{p.x, p.y, p.w, p.h};
    SDL_RenderCopy(renderer_, panel_texture_, nullptr, &to);
}

void Window::draw_box(const Rect& r, bool down, const std::string& label) {
    fill(r, down ? kKeyDown : kKeyCap);
    // Half the height left over goes above the label: a box 48 high with text 20 high puts it 14
    // below the top.
    text_->draw(label, r.x + r.w / 2, r.y + (r.h - text_->height(Text::Size::Normal)) / 2, Text::Size::Normal, kInk,
                Text::Align::Centre);
}

void Window::draw_keypad() {
    for (const auto& row : kKeypadFace)
        for (const KeyFace& k : row) {
            const Rect& r = layout_.key(k.code);
            // The shift binds tighter than the &, so this tests bit k.code of the held keys.
            fill(r, shown_.keys_held >> k.code & 1 ? kKeyDown : kKeyCap);
            int label_h = text_->height(Text::Size::Large);
            // Digits have an empty role and take no space for it, which centres the digit alone.
            // With a role, a key 104 high with a label of 38 and a role of 14 starts the label 26
            // below the top.
            int role_h = *k.role ? text_->height(Text::Size::Small) : 0;
            int top = r.y + (r.h - label_h - role_h) / 2;
            text_->draw(std::string(1, Keypad::name_of(k.code)), r.x + r.w / 2, top, Text::Size::Large, kInk,
                        Text::Align::Centre);
            text_->draw(k.role, r.x + r.w / 2, top + label_h, Text::Size::Small, kRole, Text::Align::Centre);
        }
}

void Window::draw_devices() {
    int s = layout_.scale();
    const char* names[] = {"left", "right"};
    for (int i = 0; i < 2; ++i) {
        const Rect& r = layout_.led(i);
        fill(r, shown_.leds_lit >> i & 1 ? kLedOn : kLedOff);
        text_->draw(names[i], r.x + r.w / 2, r.y + r.h + 2 * s, Text::Size::Small, kCaption, Text::Align::Centre);
    }
    // The seven segments and the point, lit as the latch says.
    const Rect& d = layout_.digit_display();
    fill(d, kBezel);
    const std::string& lit = shown_.segments;
    auto seg = [&](char name, int x, int y, int w, int h) {
        // Positions and sizes are in units of scale 1 from the display's corner; at scale 2
        // segment a is 24 x 6 pixels. A segment is lit when its letter occurs in the string.
        fill({d.x + x * s, d.y + y * s, w * s, h * s}, lit.find(name) != std::string::npos ? kSegmentOn : kSegmentOff);
    };
    seg('a', 6, 3, 12, 3);
    seg('b', 18, 6, 3, 12);
    seg('c', 18, 21, 3, 12);
    seg('d', 6, 33, 12, 3);
    seg('e', 3, 21, 3, 12);
    seg('f', 3, 6, 3, 12);
    seg('g', 6, 18, 12, 3);
    seg('.', 22, 33, 3, 3);
    for (int b = 1; b <= 2; ++b)
        draw_box(layout_.button(b), shown_.buttons_pressed >> (b - 1) & 1, "button " + std::to_string(b));
}

void Window::draw_controls() {
    // While paused the box is drawn as held, and its label names what the next click does.
    draw_box(layout_.pause(), shown_.paused, shown_.paused ? "Resume" : "Pause");
    draw_box(layout_.reset(), false, "Reset");
    draw_box(layout_.power(), false, "Power");
}

// Only one condition is named, the first that holds: a fatal message outranks the debugger, and
// the debugger outranks a pause.
std::string Window::status_text(const std::string& figures) const {
    std::string text = figures + "   ";
    if (!fatal_.message().empty())
        text += "halted: " + fatal_.message();
    else if (debugger_halted_)
        text += "halted by the debugger";
    else if (pacer_.paused())
        text += "paused";
    else
        text += "running";
    // The pacer does not measure while paused, so behind keeps its last value then and would say
    // nothing about the present.
    if (pacer_.behind() && !pacer_.paused()) text += "   behind real time: the host is too slow";
    if (recorder_) text += "   recording";
    if (!notice_.empty()) text += "   " + notice_;
    return text;
}

void Window::draw_status() {
    // The figures make nearly every status text new, so it is not kept; otherwise it would fill
    // the label cache.
    const Rect& r = layout_.status();
    text_->draw(shown_.status, r.x, r.y, Text::Size::Normal, shown_.warning ? kWarning : kCaption, Text::Align::Left,
                false);
    const Rect& h = layout_.hint();
    text_->draw(
        "Keys: 0-9 and A-F   Enter call / hang up   Backspace erase   Space time / OK   F1 F2 buttons   "
        "F5 reset   Shift+F5 power   F8 pause   F12 mark the screen (recording)   Ctrl+Q quit",
        h.x, h.y, Text::Size::Small, kCaption);
}

void Window::save_picture(const std::string& path) {
    const int width = layout_.width(), height = layout_.height();
    RgbImage image{static_cast<unsigned>(width), static_cast<unsigned>(height), {}};
    // Three bytes per pixel without padding between rows, which matches the pitch of width * 3
    // passed below.
    image.pixels.resize(static_cast<size_t>(width) * height * 3);
    SDL_Rect all{0, 0, width, height};
    if (SDL_RenderReadPixels(renderer_, &all, SDL_PIXELFORMAT_RGB24, image.pixels.data(), width * 3) != 0)
        throw UserError(path + ": cannot read the window's picture: " + SDL_GetError());
    save_png(path, image);
}

int run_window(Board& board, const WindowOptions& options, Cycles limit, std::function<bool()> debugger) {
    // The window is a local object, so its listeners are off the board when this returns, and also
    // when run throws.
    Window window(board, options, std::move(debugger));
    window.run(limit);
    return 0;
}

}  // namespace vboard::window
