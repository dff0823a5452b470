// The event trace: --trace WHAT, --trace-file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "option_group.h"

namespace vboard {

// Declaring the class is enough for the unique_ptr below, as the constructor and destructor are
// defined in the source file.
class Trace;

class TraceOptions : public OptionGroup {
public:
    TraceOptions();
    ~TraceOptions() override;
    void add_to(CLI::App& app) override;
    void check(RunPlan& plan) override;
    void attach(Board& board, RunPlan& plan) override;
    void open(Board& board) override;
    // The trace goes before its file does.
    void finish(Board& board, std::vector<std::string>& lost) override;
    void add_files(std::vector<std::string>& files) const override;

private:
    std::string what_, path_;
    CLI::Option* path_option_ = nullptr;
    std::unique_ptr<Trace> trace_;
    // Stays null while the trace goes to stderr, so the fclose deleter is not run on that stream.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
};

}  // namespace vboard
