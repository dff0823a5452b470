// What the window compares frame by frame to decide whether to draw: every
// part of the face the board can change shows in it, the status line's
// figures are taken again only a few times a second, and the window itself
// (on SDL's display-less video driver) presents a frame only for a change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <set>
#include <string>

#include "face_state.h"
#include "firmware.h"
#include "window.h"

namespace vboard::window {
namespace {

TEST(FaceState, EveryPartOfTheFaceTheBoardChangesShowsInIt) {
    test::Firmware fw;
    fw.boot();
    fw.call("lcd_init");
    fw.call("lcd_on");
    fw.call("lcd_clear");
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"a pixel of the panel", [&] { fw.call("lcd_putpixel", {100, 50, 15}); }},
        {"a key held", [&] { fw.board.keypad().press(5); }},
        {"a button held", [&] { fw.board.buttons().press(2); }},
        {"an LED lit", [&] { fw.call("led_on", {'r'}); }},
        {"the digit", [&] { fw.call("segs_putchar", {7}); }},
    };
    for (const Case& c : cases) {
        FaceState before = FaceState::of(fw.board);
        EXPECT_EQ(FaceState::of(fw.board), before) << "nothing changed before " << c.what;
        c.change();
        EXPECT_NE(FaceState::of(fw.board), before) << c.what;
    }
}

TEST(StatusFigures, TakenAgainOnlyOncePerPeriod) {
    constexpr Pacer::Nanoseconds kFrame = 16'666'667;
    StatusFigures figures;
    // A second of frames at real time: the board's time differs in every one.
    std::set<std::string> shown;
    for (int frame = 0; frame < 60; ++frame)
        shown.insert(figures.at(frame * kFrame, frame * (kMclkHz / 60), 1.0));
    EXPECT_EQ(shown.size(), size_t(1'000'000'000 / StatusFigures::kPeriod));
    EXPECT_TRUE(shown.contains("0.000 s   x1.00"));
    EXPECT_EQ(figures.at(60 * kFrame + StatusFigures::kPeriod, kMclkHz * 3 / 2, 0.5), "1.500 s   x0.50");
}

TEST(Window, PresentsAFrameOnlyWhenTheFaceChanged) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    test::Firmware fw;
    fw.board.run_for(from_ms(5000));  // the home screen, the start-up sound over
    WindowOptions options;
    options.host_microphone = false;
    Window window(fw.board, options, {});
    // A second at real time: the first frame, the status figures renewed,
    // and on a busy host the status line's word on falling behind.
    window.run(fw.board.now() + from_ms(1000));
    EXPECT_LE(window.presented(), 3 + 1'000'000'000 / StatusFigures::kPeriod);
    // A key held shows at once, and the phone draws the digit.
    uint64_t idle = window.presented();
    fw.board.keypad().press(5);
    window.run(fw.board.now() + from_ms(200));
    EXPECT_GT(window.presented(), idle);
}

// A key the board refuses (a debugger holds it in the past) is said why and
// is not recorded: the recording holds only what the board took.
TEST(Window, RecordsOnlyTheInputsTheBoardTook) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto dir = std::filesystem::path(::testing::TempDir()) / "window_record_test";
    std::filesystem::create_directories(dir);
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        test::Firmware fw;
        fw.board.run_for(from_ms(100));
        if (refused) fw.board.on_input([](const std::function<void()>&) { throw UserError("held in the past"); });
        WindowOptions options;
        options.host_microphone = false;
        options.record_path = (dir / "session.vbs").string();
        {
            Window window(fw.board, options, {});
            SDL_Event e{};
            e.type = SDL_KEYDOWN;
            e.key.keysym.sym = SDLK_5;
            SDL_PushEvent(&e);
            window.run(fw.board.now() + from_ms(50));
        }
        std::ifstream in(options.record_path);
        std::stringstream recorded;
        recorded << in.rdbuf();
        EXPECT_EQ(recorded.str().find("press 5") != std::string::npos, !refused) << recorded.str();
        EXPECT_EQ(fw.board.keypad().held(5), !refused);
        if (refused) {
            EXPECT_TRUE(fw.expect_report("held in the past"));
        }
    }
}

}  // namespace
}  // namespace vboard::window
