// A snapshot of the board in a file (see Board::save_state): written whole
// or not at all, through a new file and a rename, as the EEPROM's file is.
#pragma once

#include <string>

#include "board.h"

namespace vboard {

// Both throw UserError naming the file and what went wrong; a snapshot that
// does not fit this board and image is refused and the board stays as it was.
void save_snapshot_file(Board& board, const std::string& path);
void load_snapshot_file(Board& board, const std::string& path);

}  // namespace vboard
