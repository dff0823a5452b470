// The board as a debugger sees it: halted or running, registers r0..r15 and
// CPSR, memory and device registers, breakpoints and watchpoints, and the
// monitor commands for what GDB cannot say. It holds the CPU between the
// board's runs while halted (see DebugAgent); virtual time stands still then.
//
// A read of a device register has no effect on the device: registers whose
// read would change it (a receive buffer, a status cleared by reading) are
// refused unless `monitor read-effects on`. Watchpoints on memory are the
// CPU's; on device registers they are seen on the bus, for the CPU's own
// accesses only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "history.h"

namespace vboard {
class Profile;
}

namespace vboard::gdb {

class Target : public DebugAgent {
public:
    // Signals as GDB numbers them.
    static constexpr int kSigInt = 2, kSigTrap = 5;
    static constexpr int kRegisters = 17;  // r0..r15, then CPSR
    enum class PointType { Software = 0, Hardware = 1, WriteWatch = 2, ReadWatch = 3, AccessWatch = 4 };

    struct Stop {
        int signal = kSigTrap;
        std::optional<PointType> watch;  // the kind of watchpoint that fired
        uint32_t watch_address = 0;
        bool history_begins = false;  // a reverse run reached the oldest moment kept
    };

    explicit Target(Board& board, const History::Settings& history = {});
    ~Target() override;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // How the board's run loop looks at the debugger: `poll(timeout_ms)`
    // handles whatever has arrived (waiting up to the timeout). A blocking
    // target waits in it while halted; otherwise the board's run returns
    // and its caller polls again.
    void set_poll(std::function<void(int timeout_ms)> poll, bool blocking);

    bool may_run() override;
    void stopped(Cpu::Exit why) override;

    bool halted() const { return halted_; }
    // Halts at once. `report`: the debugger awaits a stop reply for it.
    void halt(int signal, bool report);
    void resume(bool step);
    // Runs backwards: one instruction, or to the last breakpoint or
    // watchpoint hit before now (see History); the stop is ready at once.
    void reverse(bool step);
    // A debugger attached: from now on the run's past is kept.
    void attached() { history_.start(); }
    const History& history() const { return history_; }
    // A stop the debugger has not heard of yet.
    std::optional<Stop> take_stop();
    const Stop& last_stop() const { return last_stop_; }

    uint32_t reg(int n) const;
    bool set_reg(int n, uint32_t value);
    bool read_memory(uint32_t address, uint32_t length, std::string& bytes);
    bool write_memory(uint32_t address, const std::string& bytes);
    bool insert_point(PointType type, uint32_t address, uint32_t length);
    bool remove_point(PointType type, uint32_t address, uint32_t length);
    // The monitor command's output, or an error message starting "error: ".
    std::string monitor(const std::string& command);
    // Removes every breakpoint and watchpoint and lets the board run.
    void detach();
    // What `kill` does: the front end ends the run.
    void on_kill(std::function<void()> kill) { kill_ = std::move(kill); }
    // The commands the monitor hands on when they are not its own: the
    // front end's `run(line)` runs one and gives its output (a UserError for
    // a bad line); `words` are listed by monitor help. The board runs while
    // one does (a wait, a tap), until it is done or a breakpoint or
    // watchpoint stops it.
    void on_monitor(std::function<std::string(const std::string& line)> run, std::vector<std::string> words) {
        more_commands_ = std::move(run);
        more_words_ = std::move(words);
    }
    void kill();

private:
    void come_to_halt();
    Stop stop_for(Cpu::Exit why) const;
    Stop reverse_continue();
    void replayed_stop(Cpu::Exit why);
    void end_step_over();
    struct Point {
        PointType type;
        uint32_t address, length;
    };
    bool on_device(const Point& p) const;
    void update_device_watch();
    std::string block_registers(const std::string& name);
    std::string interrupts();
    std::string banked();
    std::string profile(const std::vector<std::string>& words);
    std::string run_command(const std::string& line);
    std::string more_help() const;

    Board& board_;
    CpuDebug& cpu_;
    std::function<void(int)> poll_;
    bool blocking_ = true;
    bool halted_ = false;
    bool stepping_ = false;
    bool read_effects_ = false;
    bool device_watches_ = false;
    uint64_t step_from_ = 0;  // the instruction count when the step began
    size_t observer_ = 0;     // on the bus, for the watchpoints on device registers
    Stop last_stop_;
    std::optional<Stop> pending_;
    std::vector<Point> points_;
    Cycles last_poll_ = 0;
    unsigned runs_since_poll_ = 0;
    std::function<void()> kill_;
    std::unique_ptr<Profile> profile_;  // monitor profile start .. stop
    std::function<std::string(const std::string&)> more_commands_;
    std::vector<std::string> more_words_;
    bool in_command_ = false;  // a monitor command runs the board
    History history_;
    // While the history replays the run: the hits it passes, and the
    // breakpoint it steps over (its stops leave the run as it is).
    struct Hit {
        uint64_t count;
        Stop stop;
    };
    bool replaying_ = false;
    std::vector<Hit> hits_;
    std::optional<uint32_t> stepping_over_;
};

}  // namespace vboard::gdb
