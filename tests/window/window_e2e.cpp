// The window end to end, on a private X server (Xvfb): the phone's window
// opens, a key clicked with the mouse stays down while the button is held, a
// key typed on the keyboard goes down and up, Ctrl+Q closes the window, and
// both the recording and the window's picture show it. Exits 77 (skipped)
// where Xvfb or xdotool is not installed.
//
//   window_e2e VBOARD IMAGE WORKDIR
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "layout.h"
#include "palette.h"
#include "screenshot.h"

namespace {

using vboard::window::Layout;
using vboard::window::Rect;
namespace palette = vboard::window::palette;

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
}

bool on_path(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null").c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& args, int out_fd = -1) {
    pid_t pid = fork();
    if (pid == 0) {
        if (out_fd >= 0) dup2(out_fd, 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the process to end, for at most `seconds`, against a hang.
int wait_for(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(100'000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -2;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool colour_at(const vboard::RgbImage& image, int x, int y, SDL_Color c) {
    const uint8_t* p = &image.pixels[3 * (static_cast<size_t>(y) * image.width + static_cast<size_t>(x))];
    return p[0] == c.r && p[1] == c.g && p[2] == c.b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_e2e VBOARD IMAGE WORKDIR\n");
        return 2;
    }
    if (!on_path("Xvfb") || !on_path("xdotool")) {
        std::printf("skipped: Xvfb or xdotool is not installed\n");
        return 77;
    }
    std::string vboard = argv[1], image = argv[2];
    std::filesystem::path dir = argv[3];
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    // Xvfb picks a free display and writes its number when it is ready.
    int fds[2];
    if (pipe(fds) != 0) return 2;
    pid_t xvfb = spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, fds[1]);
    close(fds[1]);
    std::string display;
    pollfd pfd{fds[0], POLLIN, 0};
    char c;
    while (poll(&pfd, 1, 20'000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    close(fds[0]);
    if (display.empty()) {
        std::fprintf(stderr, "FAILED: Xvfb did not start\n");
        kill(xvfb, SIGTERM);
        return 1;
    }
    setenv("DISPLAY", (":" + display).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // In a sanitizer build: the host's X and D-Bus libraries keep memory to
    // the end, some of it in libraries that SDL unloads when it quits, where
    // no suppression can name them.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);

    std::string script = (dir / "session.vbs").string(), picture = (dir / "window.png").string();
    pid_t board = spawn({vboard, "--record", script, "--window-screenshot", picture, image});

    std::string id_file = (dir / "window-id").string();
    check(std::system(("timeout 20 xdotool search --sync --onlyvisible --name '^vboard' >" + id_file).c_str()) == 0,
          "the window opens");
    std::string id = read_text(id_file);
    id = id.substr(0, id.find('\n'));
    // The default scale, as the 1280x800 screen has room for it.
    Layout layout(2);
    const Rect& five = layout.key(5);
    std::string xdo = "xdotool mousemove --window " + id + " " + std::to_string(five.x + five.w / 2) + " " +
                      std::to_string(five.y + five.h / 2) + " mousedown 1 key 3 key ctrl+q";
    check(std::system(xdo.c_str()) == 0, "xdotool drives the window");
    check(wait_for(board, 30) == 0, "vboard closes with Ctrl+Q and exits with 0");

    // A zoom the screen has no room for falls back to the largest that fits, and says so.
    std::string big = (dir / "big.png").string(), big_err = (dir / "big.err").string();
    check(std::system(("timeout 30 '" + vboard + "' --scale 16 --until 200ms --window-screenshot '" + big + "' '" +
                       image + "' >/dev/null 2>'" + big_err + "'")
                          .c_str()) == 0,
          "vboard --scale 16 runs");
    check(read_text(big_err).find("--scale 16 is larger than the screen") != std::string::npos,
          "--scale 16 is reported: " + read_text(big_err));
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);

    std::string recorded = read_text(script);
    check(recorded.find("press 5\n") != std::string::npos, "the click on key 5 is recorded: " + recorded);
    size_t pressed = recorded.find("press 3\n");
    check(pressed != std::string::npos && recorded.find("release 3\n", pressed) != std::string::npos,
          "the typed 3 is recorded: " + recorded);
    check(recorded.find("release 5") == std::string::npos, "key 5 is still held at the end: " + recorded);

    try {
        vboard::RgbImage shot = vboard::load_rgb_png(picture);
        const bool at_scale =
            static_cast<int>(shot.width) == layout.width() && static_cast<int>(shot.height) == layout.height();
        check(at_scale, "the window's picture is at scale 2");
        if (at_scale) {
            const Rect& three = layout.key(3);
            check(colour_at(shot, five.x + 2, five.y + 2, palette::kKeyDown), "key 5 shows down");
            check(colour_at(shot, three.x + 2, three.y + 2, palette::kKeyCap), "key 3 shows up again");
        }
        vboard::RgbImage fitted = vboard::load_rgb_png(big);
        Layout fits(Layout::fit_scale(1280, 800));
        check(static_cast<int>(fitted.width) == fits.width() && static_cast<int>(fitted.height) == fits.height(),
              "the window of --scale 16 is at the largest scale that fits");
    } catch (const std::exception& e) {
        check(false, e.what());
    }
    return failures ? 1 : 0;
}
