// A model test's reports: the reporter in strict mode, its lines collected.
// A test takes each report it provokes; one left over when the test ends,
// which nobody asked for, fails it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "report.h"

namespace vboard {

class StrictReports {
public:
    explicit StrictReports(Reporter& reporter) : reporter_(reporter) {
        reporter_.set_strict(true);
        reporter_.set_sink([this](const std::string& line) { lines_.push_back(line); });
    }
    ~StrictReports() {
        reporter_.set_sink(nullptr);
        for (const std::string& line : lines_) ADD_FAILURE() << "a report no test took: " << line;
    }
    StrictReports(const StrictReports&) = delete;
    StrictReports& operator=(const StrictReports&) = delete;

    // Takes the oldest report that contains `text`; fails the test if none does.
    bool take(std::string_view text) {
        for (auto it = lines_.begin(); it != lines_.end(); ++it) {
            if (it->find(text) == std::string::npos) continue;
            lines_.erase(it);
            return true;
        }
        ADD_FAILURE() << "no report contains \"" << text << "\"; reports:" << listed();
        return false;
    }
    // Takes the oldest report, which must contain `text`: for reports whose order matters.
    bool take_next(std::string_view text) {
        if (!lines_.empty() && lines_.front().find(text) != std::string::npos) {
            lines_.erase(lines_.begin());
            return true;
        }
        ADD_FAILURE() << "the next report does not contain \"" << text << "\"; reports:" << listed();
        return false;
    }
    bool empty() const { return lines_.empty(); }
    size_t size() const { return lines_.size(); }
    // The reports not yet taken, oldest first.
    const std::vector<std::string>& lines() const { return lines_; }
    std::string listed() const {
        std::string out = lines_.empty() ? " none" : "";
        for (const std::string& line : lines_) out += "\n  " + line;
        return out;
    }

private:
    Reporter& reporter_;
    std::vector<std::string> lines_;
};

}  // namespace vboard
