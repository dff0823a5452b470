// Watches the console for the firmware's fatal-trap message: the handlers
// print a line starting "Fatal error" (and the trap's source) and halt, so
// that line is what the window's status line and the end of a headless run
// show until the board restarts.
#pragma once

#include <cstdint>
#include <string>

namespace vboard {

class FatalTrapWatch {
public:
    void byte(uint8_t b) {
        if (b == '\n' || b == '\r') {
            line_.clear();
            return;
        }
        if (line_.size() < kLongest) line_ += static_cast<char>(b);
        if (line_.rfind("Fatal error", 0) == 0) message_ = line_;
    }
    // The board restarted: whatever halted it is gone.
    void clear() {
        message_.clear();
        line_.clear();
    }
    // The message, as far as it has come; empty while no trap halted the board.
    const std::string& message() const { return message_; }

private:
    static constexpr size_t kLongest = 80;
    std::string line_, message_;
};

}  // namespace vboard
