/*
 * Sets up an event trace for a run and takes it down afterwards. attach makes the trace on stderr,
 * open then points it at the file if one was named, and finish ends both.
 */
#include "trace_options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>

#include "../debug/trace.h"
#include "outputs.h"

namespace vboard {

// Defined here, where trace.h has been included, because destroying the unique_ptr needs the
// complete Trace.
TraceOptions::TraceOptions() = default;
TraceOptions::~TraceOptions() = default;

void TraceOptions::add_to(CLI::App& app) {
    app.add_option("--trace", what_, "trace events, one line each: io[:BLOCK,...], irq, exc, pins, events (comma-separated)");
    path_option_ = app.add_option("--trace-file", path_, "write the trace to this file instead of standard error");
}

void TraceOptions::check(RunPlan&) {
    // open relies on this rule: a path implies a trace, so it can use trace_ without a test.
    if (!path_.empty() && what_.empty()) throw UserError("--trace-file needs --trace WHAT");
    if (path_option_->count()) check_output_path("--trace-file", path_, false);
}

void TraceOptions::attach(Board& board, RunPlan&) {
    if (!what_.empty()) trace_ = std::make_unique<Trace>(board, what_, stderr);
}

void TraceOptions::open(Board&) {
    if (path_.empty()) return;
    file_.reset(std::fopen(path_.c_str(), "w"));
    if (!file_) throw UserError("--trace-file: cannot write " + path_ + ": " + std::strerror(errno));
    trace_->set_output(file_.get());
}

void TraceOptions::finish(Board&, std::vector<std::string>& lost) {
    trace_.reset();
    if (!file_) return;
    // release gives the file up, so the unique_ptr's own fclose does not run on it again.
    std::string why = close_output(file_.release());
    if (!why.empty()) lost.push_back("--trace-file: " + path_ + ": could not write all of it: " + why);
}

void TraceOptions::add_files(std::vector<std::string>& files) const {
    if (!path_.empty()) files.push_back(path_);
}

}  // namespace vboard
