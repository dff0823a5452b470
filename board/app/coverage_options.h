// The source lines a run executes: --coverage FILE.
#pragma once

#include <memory>
#include <string>

#include "image_option.h"
#include "option_group.h"

namespace vboard {

class Coverage;

class CoverageOptions : public OptionGroup {
public:
    explicit CoverageOptions(const ImageOption& image);
    ~CoverageOptions() override;
    void add_to(CLI::App& app) override;
    void check(RunPlan& plan) override;
    void attach(Board& board, RunPlan& plan) override;
    void finish(Board& board, std::vector<std::string>& lost) override;
    void add_files(std::vector<std::string>& files) const override;

private:
    const ImageOption& image_;
    std::string path_;
    CLI::Option* option_ = nullptr;
    std::unique_ptr<Coverage> coverage_;
};

}  // namespace vboard
