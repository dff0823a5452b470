/*
 * Passes a board's saved state to a file and back, naming the file in the errors that loading
 * raises. Loading reads the whole file into memory before the board sees a byte.
 */
#include "snapshot_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "file_replace.h"

namespace vboard {

void save_snapshot_file(Board& board, const std::string& path) {
    std::vector<uint8_t> bytes = board.save_state();
    // The callback returns an empty string for success, otherwise the text of errno.
    replace_file(path, "cannot save the snapshot", 0644, false,
                 [&](int fd) { return write_all(fd, bytes) ? std::string() : std::strerror(errno); });
}

void load_snapshot_file(Board& board, const std::string& path) {
    std::error_code ec;
    // The error_code overloads report a failed query without throwing, so it too ends in the
    // UserError below.
    if (!std::filesystem::is_regular_file(path, ec))
        throw UserError(path + ": cannot read the snapshot: " +
                        (std::filesystem::exists(path, ec) ? "not a file" : "no such file"));
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UserError(path + ": cannot read the snapshot: " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw UserError(path + ": cannot read the snapshot: " + std::strerror(errno));
    try {
        board.load_state(bytes);
    } catch (const StateError& e) {
        throw UserError(path + ": cannot load the snapshot: " + e.what());
    }
}

}  // namespace vboard
