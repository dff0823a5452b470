// The EEPROM's content in a file of its own on the host, so that it survives
// runs: exactly the chip's 512 bytes, byte n being chip address n.
//
// A save writes a temporary file in the same folder, flushes it to the disk
// and renames it over the old one, so that a kill or a crash at any moment
// leaves either the old or the new complete image, never a torn one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vboard {

// Where the chip's content lives between runs unless the user names a file:
// $XDG_DATA_HOME/vboard/eeprom.bin, ~/.local/share/vboard/eeprom.bin without
// it. Throws UserError when neither that nor HOME is set.
std::string default_eeprom_path();

// The content of `path`: 512 bytes, or an erased chip (all 0xFF) when the
// file does not exist and `missing_is_erased`. Throws UserError naming the
// file for one that cannot be read or is not 512 bytes long.
std::vector<uint8_t> read_eeprom_file(const std::string& path, bool missing_is_erased);

// Throws UserError, naming the file, unless `path` can be written: its folder
// exists (created first when `create_folder`) and is writable.
void check_eeprom_file_writable(const std::string& path, bool create_folder);

// Replaces `path` with `bytes` as described above. Throws UserError naming
// the file when that fails; the old file is then as it was.
void save_eeprom_file(const std::string& path, std::span<const uint8_t> bytes);

// One board at a time on a file: an advisory lock (flock) on ".NAME.lock"
// beside it, which holds the holder's process id for the message of a board
// that finds it taken. The lock file has a name of its own because every
// save replaces the file, and a lock on the file would go with the old one.
class EepromLock {
public:
    // Throws UserError naming the file, and the other process when it holds it.
    explicit EepromLock(const std::string& path);
    ~EepromLock();
    EepromLock(const EepromLock&) = delete;
    EepromLock& operator=(const EepromLock&) = delete;

private:
    int fd_ = -1;
};

// The EEPROM as the command line sets it up: kept in `file` (the default
// path when neither is given, its folder created), or started from a copy of
// `image`, which must exist and stays as it is. A file that is a symbolic
// link is saved to the link's target. A kept file is locked for the run, must
// be writable unless `read_only` (then it is read and never written), and
// its temporary files left by a board killed while saving are removed.
// Throws UserError naming the file and the option.
struct EepromStart {
    std::vector<uint8_t> content;      // at power-on
    std::string file;                  // where changes are saved; empty for a copy
    std::unique_ptr<EepromLock> lock;  // held as long as the file is used
};
EepromStart open_eeprom(const std::optional<std::string>& file, const std::optional<std::string>& image,
                        bool read_only = false);

}  // namespace vboard
