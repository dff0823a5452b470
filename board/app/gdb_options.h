// A debugger's way in: --gdb PORT, --gdb-wait, and how much of the run's
// past it keeps for reverse execution: --gdb-history-every, --gdb-history-memory.
#pragma once

#include <functional>
#include <memory>

#include "../debug/history.h"
#include "option_group.h"

namespace vboard {

namespace gdb {
class Server;
}

// Thrown from inside the board's run when the debugger kills the program,
// so that the run ends there and its usual end (files completed) follows.
struct KilledByDebugger {};

class GdbOptions : public OptionGroup {
public:
    GdbOptions();
    ~GdbOptions() override;
    void add_to(CLI::App& app) override;
    void check(RunPlan& plan) override;
    // Starts serving; headless, the server holds the board's run while the
    // debugger has it halted. Monitor commands are script lines.
    void attach(Board& board, RunPlan& plan) override;
    // For the window, which serves the debugger between its frames so that
    // it keeps answering while halted: serves it and tells whether it holds
    // the CPU halted. Empty without --gdb.
    std::function<bool()> serve_between_frames();

private:
    int port_ = -1;
    bool wait_ = false;
    std::string history_every_ = "3s";
    unsigned history_mib_ = 512;
    gdb::History::Settings history_;
    std::unique_ptr<gdb::Server> server_;
};

}  // namespace vboard
