// The EEPROM's file: --eeprom, --eeprom-image, --eeprom-read-only.
#pragma once

#include <string>

#include "../devices/eeprom_file.h"
#include "option_group.h"

namespace vboard {

class EepromOptions : public OptionGroup {
public:
    void add_to(CLI::App& app) override;
    // Opens the file and holds it for the run; throws UserError.
    void configure(BoardConfig& config) override;
    // Says when a save failed: the file then holds an older content.
    void finish(Board& board, std::vector<std::string>& lost) override;

private:
    std::string file_, image_;
    bool read_only_ = false;
    CLI::Option* file_option_ = nullptr;
    CLI::Option* image_option_ = nullptr;
    EepromStart start_;
};

}  // namespace vboard
