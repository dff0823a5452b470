/*
 * Opens the master side of a pseudo-terminal in raw mode and passes bytes through it without
 * blocking. The constructor either ends with an open descriptor and the device name or throws, and
 * write and read share that descriptor until the destructor closes it.
 */
#include "console_pty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "elf_image.h"

namespace vboard::window {

ConsolePty::ConsolePty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        // The reason is copied before close, which may overwrite errno.
        std::string why = std::strerror(errno);
        if (master_ >= 0) close(master_);
        throw UserError("--console pty: cannot open a pseudo-terminal: " + why);
    }
    name_ = ptsname(master_);
    termios t{};
    if (tcgetattr(master_, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
    }
}

ConsolePty::~ConsolePty() {
    if (master_ >= 0) close(master_);
}

void ConsolePty::write(uint8_t byte) {
    // A full buffer (nobody reading) drops the byte rather than stalling the board.
    [[maybe_unused]] ssize_t n = ::write(master_, &byte, 1);
}

std::string ConsolePty::read() {
    std::string text;
    char chunk[256];
    for (;;) {
        ssize_t n = ::read(master_, chunk, sizeof chunk);
        // The descriptor is non-blocking, so an empty line gives -1 and ends the loop, as an error
        // does.
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

}  // namespace vboard::window
