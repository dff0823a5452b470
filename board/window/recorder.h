// Writes what the person does in the window as a script that replays the
// same run headless: each action at its virtual time, with `wait` lines for
// the time between them. Marking the screen saves the panel's picture beside
// the script (NAME-1.png, NAME-2.png, ... for NAME.vbs) and adds an
// `expect-screen` of it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../core/clock.h"

namespace vboard::window {

// A time as a script's `wait` takes it, exactly: whole milliseconds or
// microseconds where the time has them, seconds with the fraction a cycle
// leaves otherwise.
std::string script_time(Cycles cycles);

class Recorder {
public:
    // Opens (creates or truncates) the script; throws UserError naming the
    // file when it cannot.
    explicit Recorder(const std::string& path);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The actions, at virtual time `at` (never earlier than the last one).
    void press(Cycles at, char key_name);
    void release(Cycles at, char key_name);
    void button(Cycles at, int number, bool down);
    void touch(Cycles at, int column, int row);
    void move(Cycles at, int column, int row);
    void untouch(Cycles at);
    // Any other command of a script, at `at`.
    void command(Cycles at, const std::string& text);
    // Where the picture of the next marked screen goes, and the line that
    // checks it (written by mark_screen).
    std::string next_picture_path() const;
    void mark_screen(Cycles at);
    // The run ended at `at`: the script waits to there too.
    void finish(Cycles at);

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    Cycles last_ = 0;
    int pictures_ = 0;
};

}  // namespace vboard::window
