#include "gdb_options.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "../debug/gdb_server.h"
#include "duration.h"
#include "script.h"

namespace vboard {

GdbOptions::GdbOptions() = default;
GdbOptions::~GdbOptions() = default;

void GdbOptions::add_to(CLI::App& app) {
    app.add_option("--gdb", port_, "serve the GDB remote protocol on this port of 127.0.0.1 (0: a free one)")
        ->check(CLI::Range(0, 65535));
    app.add_flag("--gdb-wait", wait_, "with --gdb: hold the CPU at the reset vector until a debugger lets it go");
    app.add_option("--gdb-history-every", history_every_,
                   "with --gdb: keep a snapshot of the board this often in virtual time while a debugger is "
                   "attached, for reverse execution (default 3s)");
    app.add_option("--gdb-history-memory", history_mib_,
                   "with --gdb: the MiB those snapshots may take, the oldest dropped first (default 512)")
        ->check(CLI::Range(1, 1 << 20));
}

void GdbOptions::check(RunPlan& plan) {
    if (wait_ && port_ < 0) throw UserError("--gdb-wait needs --gdb PORT");
    // The soak's inputs come from its own random sequence, which a debugger
    // going back in time could not replay.
    if (port_ >= 0 && plan.soaked) throw UserError("--gdb cannot follow a --soak run");
    std::string error;
    auto every = parse_duration(history_every_, error);
    if (!every || *every == 0)
        throw UserError("--gdb-history-every: " + (every ? std::string("must be more than 0") : error));
    history_.interval = *every;
    history_.memory = size_t(history_mib_) << 20;
}

void GdbOptions::attach(Board& board, RunPlan& plan) {
    if (port_ < 0) return;
    server_ = std::make_unique<gdb::Server>(board, static_cast<uint16_t>(port_), wait_, !plan.with_window, history_);
    server_->target().on_kill([] { throw KilledByDebugger{}; });
    server_->target().on_monitor(
        [&board, &plan](const std::string& line) { return Script::run_line(board, line, plan.limit); },
        Script::words());
    std::fprintf(stderr, "vboard: gdb: listening on 127.0.0.1:%u\n", server_->port());
    std::fflush(stderr);
}

std::function<bool()> GdbOptions::serve_between_frames() {
    if (!server_) return {};
    return [this] {
        server_->poll(0);
        return server_->halted();
    };
}

}  // namespace vboard
