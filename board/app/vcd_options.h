// The value-change dump: --vcd FILE, --vcd-signals.
#pragma once

#include <memory>
#include <string>

#include "option_group.h"

namespace vboard {

// Only declared, which the unique_ptr member allows as long as the destructor is defined
// elsewhere.
class Vcd;

class VcdOptions : public OptionGroup {
public:
    VcdOptions();
    ~VcdOptions() override;
    void add_to(CLI::App& app) override;
    void check(RunPlan& plan) override;
    void open(Board& board) override;
    void finish(Board& board, std::vector<std::string>& lost) override;
    void add_files(std::vector<std::string>& files) const override;

private:
    std::string path_, signals_;
    CLI::Option* option_ = nullptr;
    // Null unless open was given a path; finish tests it before closing.
    std::unique_ptr<Vcd> vcd_;
};

}  // namespace vboard
