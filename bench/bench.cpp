// Prints how fast the virtual board runs, each figure beside what it is
// compared with:
//  - emulated MIPS of a compute-bound firmware routine (the C library's
//    formatter that lcd_printf and uart0_printf use) on the full board and on
//    bare Unicorn without any hook, each the fastest of a few turns, and
//    their ratio;
//  - a store-heavy and a load-heavy loop on the full board, and a loop that
//    polls a timer's counter register (a register access every pass);
//  - the real-time factor of idling with events due (timers and the RTC
//    tick running), of a busy loop of idle shape (a counter in a
//    register), and of playing the 2.816 s start-up sound, during which the
//    firmware spins on the transfer's busy byte, each with idle loops
//    skipped and run;
//  - the set-up time of a board in this process, and of one whole vboard
//    process running for 1 ms;
//  - the phone's reference scenario, examples/call.vbs (power-up, a number
//    dialled, an unanswered call) run headless: its real-time factor, wall
//    time and emulated MIPS;
//  - strict mode, as the tests run, against plain: an idle run and the
//    reference scenario.
#include <fcntl.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "board.h"
#include "memory_map.h"
#include "script.h"

extern char** environ;

using namespace vboard;
using Wall = std::chrono::steady_clock;

namespace {

constexpr uint32_t kBuffer = 0x0C600000, kFormat = 0x0C610000, kArgs = 0x0C611000, kOutSize = 0x8000;
constexpr uint32_t kLoop = 0x0C640000, kData = 0x0C650000;
constexpr int kCalls = 400;
constexpr int kTurns = 5;

double seconds_since(Wall::time_point t) { return std::chrono::duration<double>(Wall::now() - t).count(); }

// vsnprintf(buf, size, fmt, ap): on this ABI va_list is one pointer to the
// arguments, passed in r3.
void write_workload(uint8_t* sdram) {
    std::string fmt;
    for (int i = 0; i < 40; ++i) fmt += "%10d %08x|";
    std::memcpy(sdram + (kFormat - kSdramBase), fmt.c_str(), fmt.size() + 1);
    for (uint32_t i = 0; i < 80; ++i) {
        uint32_t v = 0x9E3779B9u * (i + 1);
        std::memcpy(sdram + (kArgs - kSdramBase) + 4 * i, &v, 4);
    }
}

struct Figures {
    double seconds;
    uint64_t instructions;
    double mips() const { return instructions / seconds / 1e6; }
};

// A board with the image loaded, its reports dropped, booted for `boot_ms`.
std::unique_ptr<Board> booted(const std::string& image, double boot_ms, bool idle_skip = true, bool strict = false) {
    BoardConfig config;
    config.idle_skip = idle_skip;
    config.strict = strict;
    auto board = std::make_unique<Board>(config);
    board->reporter().set_sink([](const std::string&) {});
    board->load(image);
    if (boot_ms > 0) board->run_for(from_ms(boot_ms));
    return board;
}

Figures on_board(const std::string& image, uint32_t vsnprintf_at) {
    auto booted_board = booted(image, 10);
    Board& board = *booted_board;
    write_workload(board.sdram());
    board.call(vsnprintf_at, {kBuffer, kOutSize, kFormat, kArgs});  // translate the code first
    uint64_t before = board.cpu().instructions();
    auto t = Wall::now();
    for (int i = 0; i < kCalls; ++i) board.call(vsnprintf_at, {kBuffer, kOutSize, kFormat, kArgs});
    return {seconds_since(t), board.cpu().instructions() - before};
}

double on_bare_unicorn(const std::string& image, uint32_t vsnprintf_at) {
    ElfImage img = ElfImage::read(image, kSdramBase, kSdramSize);
    std::vector<uint8_t> sdram(kSdramSize, 0);
    for (const auto& c : img.chunks)
        std::copy(c.bytes.begin(), c.bytes.end(), sdram.begin() + (c.address - kSdramBase));
    write_workload(sdram.data());
    uc_engine* uc = nullptr;
    uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc);
    uc_ctl_set_cpu_model(uc, UC_CPU_ARM_TI925T);
    uc_mem_map_ptr(uc, kSdramBase, kSdramSize, UC_PROT_ALL, sdram.data());
    // Outside all memory, as the board's own end address is: an end address
    // inside SDRAM would share the page descriptors of the stack.
    constexpr uint32_t kReturn = 0x0FFFFFF0;
    Wall::time_point t;
    for (int i = -1; i < kCalls; ++i) {  // the first call translates the code
        if (i == 0) t = Wall::now();
        uint32_t regs[] = {kBuffer, kOutSize, kFormat, kArgs, 0x0C7E0000, kReturn};
        int ids[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_SP, UC_ARM_REG_LR};
        for (int r = 0; r < 6; ++r) uc_reg_write(uc, ids[r], &regs[r]);
        uc_err err = uc_emu_start(uc, vsnprintf_at, kReturn, 0, 0);
        if (err != UC_ERR_OK) {
            std::fprintf(stderr, "bare unicorn: %s\n", uc_strerror(err));
            break;
        }
    }
    double s = seconds_since(t);
    uc_close(uc);
    return s;
}

// Runs `code` from kLoop for `virtual_ms` after booting the image.
Figures run_loop(const std::string& image, std::initializer_list<uint32_t> code, double virtual_ms, bool idle_skip,
                 uint32_t r1 = kData) {
    auto booted_board = booted(image, 10, idle_skip);
    Board& board = *booted_board;
    uint32_t at = kLoop;
    for (uint32_t w : code) board.write32(at, w), at += 4;
    board.cpu().set_reg(1, r1);
    board.cpu().set_pc(kLoop);
    uint64_t before = board.cpu().instructions();
    auto t = Wall::now();
    board.run_for(from_ms(virtual_ms));
    return {seconds_since(t), board.cpu().instructions() - before};
}

// Events keep coming: the RTC tick at 128 Hz and timer 0 reloading every
// millisecond, with every interrupt masked, while a loop polls a word of
// SDRAM that nothing changes (the phone's own main loop redraws its screen,
// which is not idle).
double idle_with_events(const std::string& image, bool idle_skip, double virtual_s, bool strict = false) {
    auto booted_board = booted(image, 100, idle_skip, strict);
    Board& board = *booted_board;
    board.write32(0x01E0000C, 0x07FFFFFF);  // INTMSK: everything, the global bit too
    board.write32(0x01D7008C, 0x80);        // TICNT: tick on, every 1/128 s
    board.write32(0x01D50000, 0x3F);        // TCFG0: prescaler 63
    board.write32(0x01D50004, 0x0);         // TCFG1: 1/2 -> 500 kHz
    board.write32(0x01D5000C, 500);         // TCNTB0: 1 ms
    board.write32(0x01D50008, 0x2);         // TCON: manual update
    board.write32(0x01D50008, 0x9);         // start, auto-reload
    // 1: ldr r2, [r1]; cmp r2, #0; beq 1b
    const uint32_t loop[] = {0xE5912000, 0xE3520000, 0x0AFFFFFC};
    for (uint32_t k = 0; k < 3; ++k) board.write32(kLoop + 4 * k, loop[k]);
    board.write32(kData, 0);
    board.cpu().set_reg(1, kData);
    board.cpu().set_pc(kLoop);
    auto t = Wall::now();
    board.run_for(from_ms(virtual_s * 1000));
    double factor = virtual_s / seconds_since(t);
    if (!board.console().empty()) std::fprintf(stderr, "idle run: the firmware printed: %s\n", board.console().c_str());
    return factor;
}

// sonidoInicial from the booted image, headless; gives the real-time factor.
double play_startup_sound(const std::string& image, uint32_t sonido_inicial, bool idle_skip) {
    auto booted_board = booted(image, 100, idle_skip);
    Board& board = *booted_board;
    Cycles start = board.now();
    auto t = Wall::now();
    board.call(sonido_inicial, {}, from_ms(5000));
    return to_seconds(board.now() - start) / seconds_since(t);
}

// The script runs from a copy in a folder of its own, so that its screenshots
// leave the pictures in examples/ alone.
Figures scenario(const std::string& image, const std::string& script_path, double& virtual_s, bool strict = false) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vboard-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path copy = dir / fs::path(script_path).filename();
    fs::copy_file(script_path, copy, fs::copy_options::overwrite_existing);
    Script script = Script::load(copy.string());
    auto booted_board = booted(image, 0, true, strict);
    Board& board = *booted_board;
    uint64_t before = board.cpu().instructions();
    auto t = Wall::now();
    Script::Result result = script.run(board, UINT64_MAX);
    Figures f{seconds_since(t), board.cpu().instructions() - before};
    virtual_s = to_seconds(board.now());
    fs::remove_all(dir);
    if (result != Script::Result::Completed) std::fprintf(stderr, "%s did not complete\n", script_path.c_str());
    return f;
}

void row(const char* what, double figure, const char* unit, const char* beside = "", double other = 0,
         const char* other_unit = "") {
    std::printf("  %-44s %9.1f %-6s", what, figure, unit);
    if (*beside) std::printf("  %-22s %9.2f %s", beside, other, other_unit);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    std::string image = argv[1];
    try {
        ElfImage img = ElfImage::read(image, kSdramBase, kSdramSize);
        auto it = img.symbols.find("vsnprintf");
        auto sound = img.symbols.find("sonidoInicial");
        if (it == img.symbols.end() || sound == img.symbols.end()) {
            std::fprintf(stderr, "%s: no vsnprintf or sonidoInicial in the image\n", image.c_str());
            return 2;
        }
        // The fastest of a few turns of each, taken in turn: on a shared host
        // a single run of either swings by half.
        Figures board{1e9, 0};
        double bare = 1e9;
        for (int turn = 0; turn < kTurns; ++turn) {
            Figures f = on_board(image, it->second);
            if (f.seconds < board.seconds) board = f;
            bare = std::min(bare, on_bare_unicorn(image, it->second));
        }
        double bare_mips = board.instructions / bare / 1e6;
        std::printf("compute-bound firmware loop (vsnprintf, %d calls, %.1f M instructions, fastest of %d turns)\n",
                    kCalls, board.instructions / 1e6, kTurns);
        row("full board", board.mips(), "MIPS", "bare Unicorn", bare_mips, "MIPS");
        std::printf("  %-44s %9.2f\n", "board / bare", board.mips() / bare_mips);

        std::printf("loops on the full board, 4 virtual seconds, idle skipping off\n");
        constexpr double kLoopMs = 4000;
        // 1: str/ldr r0, [r1], [r1, #4], [r1, #8], [r1, #12]; add r0, r0, #1; b 1b
        Figures stores =
            run_loop(image, {0xE5810000, 0xE5810004, 0xE5810008, 0xE581000C, 0xE2800001, 0xEAFFFFF9}, kLoopMs, false);
        Figures loads =
            run_loop(image, {0xE5912000, 0xE5912004, 0xE5912008, 0xE591200C, 0xE2800001, 0xEAFFFFF9}, kLoopMs, false);
        row("four stores and an add", stores.mips(), "MIPS", "four loads and an add", loads.mips(), "MIPS");
        row("stores: real-time factor", kLoopMs / 1000 / stores.seconds, "x", "loads: real-time factor",
            kLoopMs / 1000 / loads.seconds, "x");
        std::printf("  %-44s %9.2f\n", "store loop / load loop", stores.mips() / loads.mips());
        // 1: ldr r2, [r1]; add r0, r0, #1; b 1b, with r1 at TCNTO0
        Figures polls = run_loop(image, {0xE5912000, 0xE2800001, 0xEAFFFFFC}, kLoopMs, false, 0x01D50014);
        row("polling a timer's counter register", polls.mips(), "MIPS", "register accesses/s",
            polls.instructions / 3 / polls.seconds / 1e6, "M");

        std::printf("real-time factor (virtual seconds per wall second)\n");
        double on = idle_with_events(image, true, 10), off = idle_with_events(image, false, 10);
        row("idle 10 s with events due, skipping on", on, "x", "skipping off", off, "x");
        // A real-time OS's idle thread: 1: ldr r2, [r1]; add r3, r3, #1; cmp r2, #0; beq 1b
        std::initializer_list<uint32_t> busy = {0xE5912000, 0xE2833001, 0xE3520000, 0x0AFFFFFB};
        Figures busy_on = run_loop(image, busy, kLoopMs, true), busy_off = run_loop(image, busy, kLoopMs, false);
        row("busy loop of idle shape, skipping on", kLoopMs / 1000 / busy_on.seconds, "x", "skipping off",
            kLoopMs / 1000 / busy_off.seconds, "x");
        row("start-up sound (2.816 s), skipping on", play_startup_sound(image, sound->second, true), "x",
            "skipping off", play_startup_sound(image, sound->second, false), "x");

        std::printf("set-up\n");
        constexpr int kBoards = 20;
        auto t = Wall::now();
        for (int i = 0; i < kBoards; ++i) booted(image, 1);
        double per_board = seconds_since(t) / kBoards * 1000;
        std::string vboard = (std::filesystem::path(argv[0]).parent_path() / "vboard").string();
        constexpr int kProcesses = 10;
        double per_process = 0;
        t = Wall::now();
        for (int i = 0; i < kProcesses; ++i) {
            const char* args[] = {vboard.c_str(), "--headless", "--until", "1ms", image.c_str(), nullptr};
            pid_t pid;
            posix_spawn_file_actions_t quiet_out;
            posix_spawn_file_actions_init(&quiet_out);
            posix_spawn_file_actions_addopen(&quiet_out, 1, "/dev/null", O_WRONLY, 0);
            if (posix_spawn(&pid, vboard.c_str(), &quiet_out, nullptr, const_cast<char**>(args), environ) != 0) {
                std::fprintf(stderr, "cannot start %s\n", vboard.c_str());
                return 2;
            }
            posix_spawn_file_actions_destroy(&quiet_out);
            int status;
            waitpid(pid, &status, 0);
        }
        per_process = seconds_since(t) / kProcesses * 1000;
        row("board created, loaded, run 1 ms (in process)", per_board, "ms", "whole vboard process", per_process, "ms");

        double virtual_s = 0;
        Figures call = scenario(image, CALL_SCRIPT, virtual_s);
        std::printf("the phone: examples/call.vbs headless, %.1f virtual seconds\n", virtual_s);
        row("real-time factor", virtual_s / call.seconds, "x", "wall time", call.seconds, "s");
        row("emulated", call.mips(), "MIPS");

        // The hardware rules' checks cost what they cost wherever they run.
        std::printf("strict mode (tests) against plain, real-time factor\n");
        double idle_strict = idle_with_events(image, false, 2, true), idle_plain = idle_with_events(image, false, 2);
        row("idle 2 s with events due, skipping off: strict", idle_strict, "x", "plain", idle_plain, "x");
        double strict_s = 0;
        Figures call_strict = scenario(image, CALL_SCRIPT, strict_s, true);
        row("examples/call.vbs: strict", strict_s / call_strict.seconds, "x", "plain", virtual_s / call.seconds, "x");
        std::printf("  %-44s %9.2f\n", "strict / plain wall time, idle", idle_plain / idle_strict);
        std::printf("  %-44s %9.2f\n", "strict / plain wall time, call.vbs", call_strict.seconds / call.seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
