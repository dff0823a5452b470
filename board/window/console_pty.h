// The console on a pseudo-terminal, for a terminal program of the person's
// choice (screen, picocom, minicom): what UART0 sends comes out there, what
// is typed there goes into UART0's receive line. The line is raw: the
// terminal program does its own echo and line editing.
#pragma once

#include <cstdint>
#include <string>

namespace vboard::window {

class ConsolePty {
public:
    // Opens the pseudo-terminal; throws UserError when the host has none.
    ConsolePty();
    ~ConsolePty();
    ConsolePty(const ConsolePty&) = delete;
    ConsolePty& operator=(const ConsolePty&) = delete;

    // The terminal's device name, for the terminal program (/dev/pts/N).
    const std::string& name() const { return name_; }

    // A byte from UART0. Dropped while no terminal program has the terminal
    // open, as on a serial line with nothing plugged in.
    void write(uint8_t byte);
    // What has been typed since the last call, without waiting.
    std::string read();

private:
    int master_ = -1;
    std::string name_;
};

}  // namespace vboard::window
