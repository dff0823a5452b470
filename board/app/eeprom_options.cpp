#include "eeprom_options.h"

#include <CLI/CLI.hpp>

#include <optional>

#include "../machine/board.h"

namespace vboard {

void EepromOptions::add_to(CLI::App& app) {
    file_option_ = app.add_option("--eeprom", file_,
                                  "keep the EEPROM's 512 bytes in this file (default $XDG_DATA_HOME/vboard/eeprom.bin, "
                                  "~/.local/share/vboard/eeprom.bin without XDG_DATA_HOME)");
    image_option_ =
        app.add_option("--eeprom-image", image_, "start the EEPROM from a copy of this file, which stays as it is")
            ->excludes(file_option_);
    app.add_flag("--eeprom-read-only", read_only_,
                 "read the EEPROM's file (--eeprom or the default) but never write it")
        ->excludes(image_option_);
}

void EepromOptions::configure(BoardConfig& config) {
    start_ = open_eeprom(file_option_->count() ? std::optional(file_) : std::nullopt,
                         image_option_->count() ? std::optional(image_) : std::nullopt, read_only_);
    config.eeprom_content = std::move(start_.content);
    config.eeprom_file = start_.file;
}

void EepromOptions::finish(Board& board, std::vector<std::string>& lost) {
    if (unsigned n = board.failed_eeprom_saves())
        lost.push_back(start_.file + ": " + std::to_string(n) + (n == 1 ? " save" : " saves") +
                       " of the EEPROM failed; the file holds the last one that succeeded");
}

}  // namespace vboard
