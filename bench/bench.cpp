// Prints how fast the virtual board runs, each figure beside what it is
// compared with:
//  - emulated MIPS of a compute-bound firmware routine (the C library's
//    formatter that lcd_printf and uart0_printf use) on the full board and on
//    bare Unicorn without any hook, each the fastest of a few turns, and
//    their ratio; bare Unicorn with a block hook that only counts, the
//    floor for counting block by block; and the same work on QEMU where it
//    is installed;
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
//    dialled, an unanswered call) run headless, plain and in strict mode as
//    the examples run it: real-time factor, wall time, the instructions the
//    run counts (skipped idle passes among them) and the MIPS of the run
//    with idle skipping off, where every counted instruction is executed;
//  - examples/agenda.vbs for 30 virtual seconds, with polling loops skipped
//    and run: the keypad's reads (the scan while a state waits for a key
//    spans several blocks), the instructions executed and the wall time;
//  - the phone's own idle home screen, beside the one-block idle loop;
//  - the window's share of a host core at real time on the idle home screen,
//    on a private X server (Xvfb; skipped where there is none), beside the
//    X server's;
//  - the call scenario's wall time with a profile and with a coverage
//    (reading the image's debug information and writing the files
//    included), each beside the time without, the fastest of a few turns;
//  - the wall time of a five-hour strict soak, from a shorter one;
//  - a snapshot of the whole board in the middle of a call: its size, the
//    time to save and to load one in memory and through a file, beside the
//    run's own speed to that moment;
//  - reverse execution: the phone's first 10 virtual s (the start-up sound,
//    two keys) with a debugger's history kept (a snapshot every 3 s, the
//    default) and without, and the wall time of one reverse-stepi at the
//    end of them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "coverage.h"
#include "gdb_target.h"
#include "keypad.h"
#include "memory_map.h"
#include "qemu_side.h"
#include "profile.h"
#include "script.h"
#include "snapshot_file.h"
#include "soak.h"

extern char** environ;

using namespace vboard;
using Wall = std::chrono::steady_clock;

namespace {

constexpr uint32_t kBuffer = 0x0C600000, kFormat = 0x0C610000, kArgs = 0x0C611000, kOutSize = 0x8000;
constexpr uint32_t kLoop = 0x0C640000, kData = 0x0C650000;
constexpr uint32_t kUnreached = 0x0C660000;  // SDRAM that the phone's run never executes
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

// A board of that configuration with the image loaded, its reports dropped.
std::unique_ptr<Board> loaded(const std::string& image, const BoardConfig& config) {
    auto board = std::make_unique<Board>(config);
    board->reporter().set_sink([](const std::string&) {});
    board->load(image);
    return board;
}

// The same, booted for `boot_ms`.
std::unique_ptr<Board> booted(const std::string& image, double boot_ms, bool idle_skip = true, bool strict = false) {
    BoardConfig config;
    config.idle_skip = idle_skip;
    config.strict = strict;
    auto board = loaded(image, config);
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

// With `hooked`, a block hook that only counts the blocks: the floor of any board
// that counts its instructions block by block.
double on_bare_unicorn(const std::string& image, uint32_t vsnprintf_at, bool hooked = false) {
    ElfImage img = ElfImage::read(image, kSdramBase, kSdramSize);
    std::vector<uint8_t> sdram(kSdramSize, 0);
    for (const auto& c : img.chunks)
        std::copy(c.bytes.begin(), c.bytes.end(), sdram.begin() + (c.address - kSdramBase));
    write_workload(sdram.data());
    uc_engine* uc = nullptr;
    uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc);
    uc_ctl_set_cpu_model(uc, UC_CPU_ARM_TI925T);
    uc_mem_map_ptr(uc, kSdramBase, kSdramSize, UC_PROT_ALL, sdram.data());
    uint64_t blocks = 0;
    uc_hook hook;
    auto count = [](uc_engine*, uint64_t, uint32_t, void* user) { ++*static_cast<uint64_t*>(user); };
    if (hooked) uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(+count), &blocks, 1, 0);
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

void row(const char* what, double figure, const char* unit, const char* beside = "", double other = 0,
         const char* other_unit = "") {
    std::printf("  %-44s %9.1f %-6s", what, figure, unit);
    if (*beside) std::printf("  %-22s %9.2f %s", beside, other, other_unit);
    std::printf("\n");
}

// A folder of the bench's own, gone with it, with an erased EEPROM image for
// the vboard processes it starts: no run touches the user's EEPROM file.
struct Scratch {
    std::filesystem::path dir;
    std::string eeprom;
    explicit Scratch(const std::string& name)
        : dir(std::filesystem::temp_directory_path() / ("vboard-bench-" + name + "-" + std::to_string(::getpid()))),
          eeprom((dir / "eeprom.bin").string()) {
        std::filesystem::create_directories(dir);
        std::ofstream(eeprom, std::ios::binary) << std::string(512, '\xFF');
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

struct ScenarioRun {
    double wall_s = 0, virtual_s = 0;
    uint64_t instructions = 0, skipped = 0;
};

enum class Listening { None, Profile, Coverage };

// examples/call.vbs (or another example) from power-on, comparing the panel
// with its pictures; a profile or a coverage, when asked for, is written to a
// folder of its own within the time taken.
// `debug` sets breakpoints or watchpoints on the board first.
ScenarioRun call_scenario(const std::string& image, bool strict, bool idle_skip, Listening listening = Listening::None,
                          const std::function<void(Board&)>& debug = {}, const char* script_path = CALL_SCRIPT) {
    Script script = Script::load(script_path);
    BoardConfig config;
    config.strict = strict;
    config.idle_skip = idle_skip;
    auto board = loaded(image, config);
    if (debug) debug(*board);
    Scratch scratch("listen");
    auto t = Wall::now();
    std::unique_ptr<Profile> profile;
    std::unique_ptr<Coverage> coverage;
    if (listening == Listening::Profile) profile = std::make_unique<Profile>(*board, DebugInfo::read(image));
    if (listening == Listening::Coverage) coverage = std::make_unique<Coverage>(*board, DebugInfo::read(image));
    Script::Result result = script.run(*board, UINT64_MAX);
    if (profile) profile->write((scratch.dir / "profile.txt").string());
    if (coverage) coverage->write((scratch.dir / "coverage.info").string());
    ScenarioRun run{seconds_since(t), to_seconds(board->now()), board->cpu().instructions(),
                    board->cpu().skipped_instructions()};
    if (result != Script::Result::Completed) std::fprintf(stderr, "%s did not complete\n", script_path);
    return run;
}

void print_call_scenario(const std::string& image) {
    constexpr int kRuns = 3;
    auto fastest = [&](bool strict, bool idle_skip) {
        ScenarioRun best = call_scenario(image, strict, idle_skip);
        for (int i = 1; i < kRuns; ++i) {
            ScenarioRun r = call_scenario(image, strict, idle_skip);
            if (r.wall_s < best.wall_s) best = r;
        }
        return best;
    };
    ScenarioRun plain = fastest(false, true), strict = fastest(true, true), plain_all = fastest(false, false);
    std::printf("the phone: examples/call.vbs headless, %.1f virtual seconds, plain and --strict (fastest of %d)\n",
                plain.virtual_s, kRuns);
    row("real-time factor", plain.virtual_s / plain.wall_s, "x", "--strict", strict.virtual_s / strict.wall_s, "x");
    row("wall time", plain.wall_s, "s", "--strict", strict.wall_s, "s");
    // The count goes on through a skipped idle loop as if its passes ran:
    // the run is the same with skipping on and off.
    uint64_t executed = plain.instructions - plain.skipped;
    row("instructions executed", executed / 1e6, "M", "skipped idle passes", plain.skipped / 1e6, "M");
    row("executed MIPS", executed / plain.wall_s / 1e6, "MIPS", "counted / virtual s",
        plain.instructions / plain.virtual_s / 1e6, "M");
    row("every one executed (idle skipping off)", plain_all.instructions / plain_all.wall_s / 1e6, "MIPS",
        "its real-time factor", plain_all.virtual_s / plain_all.wall_s, "x");
}

// examples/agenda.vbs for its first 30 virtual seconds.
void print_agenda_scenario(const std::string& image) {
    constexpr double kSeconds = 30;
    struct Run {
        uint64_t keypad_reads = 0, executed = 0;
        double wall_s = 0;
    };
    auto agenda = [&](bool idle_skip) {
        Script script = Script::load(AGENDA_SCRIPT);
        BoardConfig config;
        config.idle_skip = idle_skip;
        auto board = loaded(image, config);
        Run run;
        board->bus().observe([&](const Bus::Access& a) {
            if (!a.write && a.address - Keypad::kBase < Keypad::kSize) ++run.keypad_reads;
        });
        auto t = Wall::now();
        script.run(*board, from_ms(kSeconds * 1000));
        run.wall_s = seconds_since(t);
        run.executed = board->cpu().instructions() - board->cpu().skipped_instructions();
        return run;
    };
    Run on = agenda(true), off = agenda(false);
    std::printf("the phone: examples/agenda.vbs headless, its first %.0f virtual seconds\n", kSeconds);
    row("keypad reads, polling loops skipped", on.keypad_reads / 1e6, "M", "skipping off", off.keypad_reads / 1e6, "M");
    row("instructions executed, skipped", on.executed / 1e6, "M", "skipping off", off.executed / 1e6, "M");
    row("real-time factor, skipped", kSeconds / on.wall_s, "x", "skipping off", kSeconds / off.wall_s, "x");
}

// The phone's own main loop on its home screen, which keeps the panel and
// the clock up to date: booted past the start-up sound, then 20 virtual s.
double home_screen_idle(const std::string& image, bool strict = false) {
    BoardConfig config;
    config.strict = strict;
    auto board = loaded(image, config);
    board->run_for(from_ms(5000));
    constexpr double kSeconds = 20;
    auto t = Wall::now();
    board->run_for(from_ms(kSeconds * 1000));
    return kSeconds / seconds_since(t);
}

// A call ringing: nine digits and the call key, 2 s into the rings, where
// timers, the DMA, the IIS and the codec are all mid-way.
void print_snapshots(const std::string& image) {
    auto board = loaded(image, {});
    auto t = Wall::now();
    board->run_for(from_ms(4000));
    for (char key : std::string("612345678E")) {
        board->keypad().press(Keypad::code_of(key));
        board->run_for(from_ms(100));
        board->keypad().release(Keypad::code_of(key));
        board->run_for(from_ms(150));
    }
    board->run_for(from_ms(2000));
    double run_s = seconds_since(t), virtual_s = to_seconds(board->now());
    constexpr int kSnapshotTurns = 10;
    std::vector<uint8_t> snapshot;
    double save = 1e9, load = 1e9, file_save = 1e9, file_load = 1e9;
    Scratch scratch("snapshot");
    const std::string file = (scratch.dir / "ringing.snap").string();
    for (int i = 0; i < kSnapshotTurns; ++i) {
        t = Wall::now();
        snapshot = board->save_state();
        save = std::min(save, seconds_since(t));
        t = Wall::now();
        board->load_state(snapshot);
        load = std::min(load, seconds_since(t));
        t = Wall::now();
        save_snapshot_file(*board, file);
        file_save = std::min(file_save, seconds_since(t));
        t = Wall::now();
        load_snapshot_file(*board, file);
        file_load = std::min(file_load, seconds_since(t));
    }
    std::printf("a snapshot of the whole board, a call ringing %.1f virtual s in (fastest of %d)\n", virtual_s,
                kSnapshotTurns);
    row("size", snapshot.size() / 1024.0, "KiB", "the board's RAM", (kSdramSize + kSramSize) / 1024.0, "KiB");
    row("save in memory", save * 1000, "ms", "load from memory", load * 1000, "ms");
    row("save to a file", file_save * 1000, "ms", "load from the file", file_load * 1000, "ms");
    // One save per virtual second, as a run that keeps snapshots would.
    row("the run to there: real-time factor", virtual_s / run_s, "x", "with a save every virtual s",
        (run_s + save * virtual_s) / run_s, "x time");
}

// What --strict costs: the same runs plain and strict, and their ratio.
// Each plain figure is taken again right beside its strict one, although the
// rows above have some of them: on a shared host a ratio means something only
// between runs made at the same time.
void print_strict_cost(const std::string& image) {
    std::printf("--strict against plain (wall time strict / plain)\n");
    auto ratio_row = [](const char* what, double plain_factor, double strict_factor) {
        std::printf("  %-44s %9.1f x   %-26s %9.1f x   %6.2f\n", what, plain_factor, "--strict", strict_factor,
                    plain_factor / strict_factor);
    };
    ratio_row("idle 10 s with events due: real-time factor", idle_with_events(image, true, 10),
              idle_with_events(image, true, 10, true));
    ratio_row("the phone's idle home screen", home_screen_idle(image), home_screen_idle(image, true));
    auto paint = [&](bool strict) {
        ScenarioRun r = call_scenario(image, strict, true, Listening::None, {}, PAINT_SCRIPT);
        return r.virtual_s / r.wall_s;
    };
    ratio_row("examples/paint.vbs", paint(false), paint(true));
}

// The phone's first 10 s under a debugger's target that keeps the run's
// past or not; gives the wall time of the run.
double run_with_history(Board& board, gdb::Target& target, bool keep) {
    if (keep) target.attached();
    auto t = Wall::now();
    board.run_for(from_ms(3500));
    for (char key : std::string("5C")) {
        board.input([&board, key] { board.keypad().press(Keypad::code_of(key)); });
        board.run_for(from_ms(100));
        board.input([&board, key] { board.keypad().release(Keypad::code_of(key)); });
        board.run_for(from_ms(400));
    }
    board.run_until(from_ms(10'000));
    return seconds_since(t);
}

void print_reverse(const std::string& image) {
    constexpr int kTurns = 5;
    double without = 1e9, with = 1e9, step = 1e9;
    size_t snapshots = 0, bytes = 0;
    for (int i = 0; i < kTurns; ++i) {
        auto plain = loaded(image, {});
        gdb::Target plain_target(*plain);
        without = std::min(without, run_with_history(*plain, plain_target, false));
        auto board = loaded(image, {});
        gdb::Target target(*board);
        with = std::min(with, run_with_history(*board, target, true));
        snapshots = target.history().snapshots();
        bytes = target.history().bytes();
        auto t = Wall::now();
        target.reverse(true);
        step = std::min(step, seconds_since(t));
    }
    std::printf("reverse execution: the phone's first 10 virtual s, a snapshot every %.1f virtual s (fastest of %d)\n",
                to_seconds(gdb::History::Settings{}.interval), kTurns);
    row("run with the history kept", with * 1000, "ms", "without", without * 1000, "ms");
    row("with / without", with / without, "x", "aim", 1.1, "x at most");
    row("snapshots kept", static_cast<double>(snapshots), "", "their memory", bytes / 1048576.0, "MiB");
    row("one reverse-stepi at 10 s", step * 1000, "ms", "aim", 500, "ms at most");
}

// Starts `args` with standard output to `out_fd` (or nowhere) and standard
// error nowhere; `env` holds NAME=VALUE to set and NAME to unset.
pid_t spawn(const std::vector<std::string>& args, int out_fd, const std::vector<std::string>& env = {}) {
    auto name_of = [](const std::string& e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::none_of(env.begin(), env.end(), [&](const std::string& c) { return name_of(c) == name_of(*e); }))
            environment.push_back(*e);
    for (const std::string& e : env)
        if (e.find('=') != std::string::npos) environment.push_back(e);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(error));
    return pid;
}

// User and system time of a process so far, in seconds; negative once it is gone.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t end_of_name = stat.rfind(')');
    if (end_of_name == std::string::npos) return -1;
    std::istringstream fields(stat.substr(end_of_name + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 3 to 13 (state .. cmajflt), then utime and stime.
    for (int n = 3; n <= 13; ++n) fields >> field;
    fields >> utime >> stime;
    return fields ? double(utime + stime) / sysconf(_SC_CLK_TCK) : -1;
}

// The window at real time on the idle home screen: vboard in its window on
// a private X server, measured over 6 s once the start-up sound is over.
void print_window_cpu(const std::string& vboard, const std::string& image) {
    std::printf("the window at real time, idle home screen (host CPU, one core = 100 %%)\n");
    if (std::system("command -v Xvfb >/dev/null") != 0) {
        std::printf("  skipped: Xvfb is not installed (scripts/bootstrap installs it)\n");
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_t xvfb = spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, fds[1]);
    close(fds[1]);
    std::string display;
    pollfd pfd{fds[0], POLLIN, 0};
    char c;
    while (poll(&pfd, 1, 20'000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    close(fds[0]);
    if (display.empty()) {
        std::printf("  skipped: Xvfb did not start\n");
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        return;
    }
    Scratch scratch("window");
    constexpr double kSettle = 5, kMeasure = 6;
    pid_t board = spawn({vboard, "--until", "20s", "--eeprom-image", scratch.eeprom, image}, -1,
                        {"DISPLAY=:" + display, "SDL_AUDIODRIVER=dummy", "WAYLAND_DISPLAY"});
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
    double board0 = cpu_seconds(board), x0 = cpu_seconds(xvfb);
    auto t = Wall::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasure));
    double board1 = cpu_seconds(board), x1 = cpu_seconds(xvfb), wall = seconds_since(t);
    kill(board, SIGTERM);
    waitpid(board, nullptr, 0);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    if (board0 < 0 || board1 < 0) {
        std::printf("  skipped: the window did not stay open\n");
        return;
    }
    row("vboard with its window", 100 * (board1 - board0) / wall, "%", "the X server (Xvfb)",
        100 * (x1 - x0) / wall, "%");
}

// The examples' long soak, five hours of strict mode from seed 7, timed as
// that command runs for a tenth of an hour, on an erased EEPROM of its own.
void print_soak(const std::string& vboard, const std::string& image) {
    constexpr double kSeconds = 600, kFiveHours = 18000;
    Scratch scratch("soak");
    auto t = Wall::now();
    pid_t soak = spawn({vboard, "--headless", "--strict", "--soak", "7", "--until", std::to_string(int(kSeconds)) + "s",
                        "--eeprom-image", scratch.eeprom, image},
                       -1);
    int status = 0;
    waitpid(soak, &status, 0);
    double wall = seconds_since(t);
    std::printf("strict soak: vboard --headless --strict --soak 7, %.0f virtual seconds\n", kSeconds);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("  the soak was not clean (status %d)\n", status);
    row("real-time factor", kSeconds / wall, "x", "five hours would take", kFiveHours / kSeconds * wall / 60, "min");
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
        double bare = 1e9, hooked = 1e9;
        for (int turn = 0; turn < kTurns; ++turn) {
            Figures f = on_board(image, it->second);
            if (f.seconds < board.seconds) board = f;
            bare = std::min(bare, on_bare_unicorn(image, it->second));
            hooked = std::min(hooked, on_bare_unicorn(image, it->second, true));
        }
        double bare_mips = board.instructions / bare / 1e6, hooked_mips = board.instructions / hooked / 1e6;
        std::printf("compute-bound firmware loop (vsnprintf, %d calls, %.1f M instructions, fastest of %d turns)\n",
                    kCalls, board.instructions / 1e6, kTurns);
        row("full board", board.mips(), "MIPS", "bare Unicorn", bare_mips, "MIPS");
        std::printf("  %-44s %9.2f\n", "board / bare", board.mips() / bare_mips);
        row("bare Unicorn, a block hook that counts", hooked_mips, "MIPS", "board / that", board.mips() / hooked_mips);
        vboard::bench::qemu_side(board.mips(), board.instructions / kCalls);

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
        row("the phone's idle home screen", home_screen_idle(image), "x", "one-block idle loop", on, "x");
        print_strict_cost(image);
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
        // An EEPROM of their own, not the user's default file.
        Scratch scratch("process");
        t = Wall::now();
        for (int i = 0; i < kProcesses; ++i) {
            pid_t pid = spawn(
                {vboard, "--headless", "--quiet", "--until", "1ms", "--eeprom-image", scratch.eeprom, image}, -1);
            int status;
            waitpid(pid, &status, 0);
        }
        per_process = seconds_since(t) / kProcesses * 1000;
        row("board created, loaded, run 1 ms (in process)", per_board, "ms", "whole vboard process", per_process, "ms");

        print_call_scenario(image);
        print_agenda_scenario(image);
        double plain = 1e9, profiled = 1e9, covered = 1e9;
        for (int turn = 0; turn < 3; ++turn) {
            plain = std::min(plain, call_scenario(image, false, true).wall_s);
            profiled = std::min(profiled, call_scenario(image, false, true, Listening::Profile).wall_s);
            covered = std::min(covered, call_scenario(image, false, true, Listening::Coverage).wall_s);
        }
        row("wall time with --profile", profiled * 1000, "ms", "without", plain * 1000, "ms");
        row("wall time with --coverage", covered * 1000, "ms", "without", plain * 1000, "ms");
        row("--profile / without", profiled / plain, "x", "--coverage / without", covered / plain, "x");
        print_snapshots(image);
        print_reverse(image);
        print_window_cpu(vboard, image);
        print_soak(vboard, image);

        // What a debugger's points cost the same run: a breakpoint that is
        // never reached, and a watchpoint on the phone's state, which hooks
        // every instruction (the run itself is the same, see tests/cli).
        auto estado = img.symbols.find("estado");
        if (estado != img.symbols.end()) {
            ScenarioRun bp = call_scenario(image, false, true, Listening::None,
                                           [](Board& b) { b.cpu().add_breakpoint(kUnreached); });
            ScenarioRun watch = call_scenario(image, false, true, Listening::None, [&](Board& b) {
                b.cpu().add_memory_watch(estado->second, 1, Cpu::Watch::Write);
            });
            std::printf("the same, under a debugger\n");
            row("a breakpoint never reached: real-time factor", bp.virtual_s / bp.wall_s, "x", "speed against none",
                plain / bp.wall_s, "");
            row("a watchpoint on estado: real-time factor", watch.virtual_s / watch.wall_s, "x", "speed against none",
                plain / watch.wall_s, "");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
