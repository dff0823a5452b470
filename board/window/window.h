// The desktop window: the board's face (panel, keypad, LEDs, digit display,
// push buttons) drawn at an integer scale, the person's mouse and keyboard
// as its input, the codec through the host's audio devices, and a status
// line with the virtual time, the speed against real time and the state of
// the run. The board runs in slices between frames, paced to the wall clock;
// a frame is drawn and presented only when what it shows has changed.
#pragma once

#include <SDL2/SDL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio_input.h"
#include "audio_output.h"
#include "console_pty.h"
#include "face_input.h"
#include "face_state.h"
#include "fatal_trap_watch.h"
#include "layout.h"
#include "pacer.h"
#include "recorder.h"
#include "text.h"
#include "window_options.h"

namespace vboard::window {

class Window : private FaceActions {
public:
    // Opens the window; throws UserError when it cannot.
    // `debugger`, when given, serves a debugger once a frame and tells
    // whether it holds the CPU halted.
    Window(Board& board, const WindowOptions& options, std::function<bool()> debugger);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Until the window is closed or the clock reaches `limit`.
    void run(Cycles limit);
    // Frames presented so far.
    uint64_t presented() const { return presented_; }

private:
    // FaceActions
    void press(int code) override;
    void release(int code) override;
    void button(int number, bool down) override;
    void touch(PanelPixel p) override;
    void move(PanelPixel p) override;
    void untouch() override;
    void toggle_pause() override;
    void reset() override;
    void power_cycle() override;
    void mark_screen() override;
    void quit() override { quit_ = true; }

    bool input(const std::function<void()>& apply);
    void handle(const SDL_Event& e);
    // The status line shows the latest notice; stderr has each as it comes.
    void show(const std::string& notice);
    void set_scale(int scale);
    void advance(Cycles limit);
    void console_byte(uint8_t byte);
    // What the window would show now.
    FaceState face();
    void draw();
    void draw_panel();
    void draw_keypad();
    void draw_devices();
    void draw_controls();
    void draw_status();
    void draw_box(const Rect& r, bool down, const std::string& label);
    void fill(const Rect& r, SDL_Color c);
    void save_picture(const std::string& path);
    std::string status_text(const std::string& figures) const;
    static Pacer::Nanoseconds wall_now();

    Board& board_;
    const WindowOptions& options_;
    std::function<bool()> debugger_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* panel_texture_ = nullptr;
    std::unique_ptr<Text> text_;
    Layout layout_{2};
    FaceInput input_{*this};
    Pacer pacer_;
    bool debugger_halted_ = false;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<ConsolePty> pty_;
    std::unique_ptr<AudioOutput> audio_out_;
    size_t speakers_ = 0;          // the codec's sink number of audio_out_
    size_t console_listener_ = 0;  // the board's console, to the pty or standard output
    std::unique_ptr<AudioInput> audio_in_;
    std::string notice_;
    FatalTrapWatch fatal_;
    StatusFigures figures_;
    FaceState shown_;           // what was presented last
    bool picture_lost_ = true;  // the window system needs it drawn again
    uint64_t presented_ = 0;
    bool quit_ = false;
};

}  // namespace vboard::window
