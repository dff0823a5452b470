// Which of the image's source lines and functions a run executed, written as
// an lcov tracefile (lcov's own tools merge several runs; genhtml renders
// them). A line counts as often as its most executed instruction ran; a
// function as often as its first instruction ran.
#pragma once

#include <cstdint>
#include <string>

#include "block_table.h"
#include "board.h"
#include "debug_info.h"

namespace vboard {

class Coverage : public ExecutionListener {
public:
    // Listens to the board's CPU from now until it goes; `info` is the
    // running image's.
    Coverage(Board& board, DebugInfo info);
    ~Coverage() override;
    Coverage(const Coverage&) = delete;
    Coverage& operator=(const Coverage&) = delete;

    void executed(uint32_t address, bool thumb, uint32_t instructions, uint64_t times) override;
    void exception(Exception, uint32_t) override {}

    std::string tracefile() const;
    // Throws UserError naming the file when it cannot be written.
    void write(const std::string& path) const;

private:
    CpuDebug& cpu_;
    DebugInfo info_;
    BlockTable<uint64_t> blocks_;  // how often each ran
};

}  // namespace vboard
