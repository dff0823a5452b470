#include "gdb_options.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "../debug/gdb_server.h"
#include "script.h"

namespace vboard {

GdbOptions::GdbOptions() = default;
GdbOptions::~GdbOptions() = default;

void GdbOptions::add_to(CLI::App& app) {
    app.add_option("--gdb", port_, "serve the GDB remote protocol on this port of 127.0.0.1 (0: a free one)")
        ->check(CLI::Range(0, 65535));
    app.add_flag("--gdb-wait", wait_, "with --gdb: hold the CPU at the reset vector until a debugger lets it go");
}

void GdbOptions::check(RunPlan&) {
    if (wait_ && port_ < 0) throw UserError("--gdb-wait needs --gdb PORT");
}

void GdbOptions::attach(Board& board, RunPlan& plan) {
    if (port_ < 0) return;
    server_ = std::make_unique<gdb::Server>(board, static_cast<uint16_t>(port_), wait_, !plan.with_window);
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
