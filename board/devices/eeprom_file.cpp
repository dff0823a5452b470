#include "eeprom_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "at24c04.h"
#include "elf_image.h"
#include "file_replace.h"

namespace vboard {
namespace {

namespace fs = std::filesystem;

std::string folder_of(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}

// Writes all of `bytes`, through short writes and signals.
bool write_all(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string default_eeprom_path() {
    // Only an absolute XDG_DATA_HOME counts; a relative one is ignored, as XDG says.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/vboard/eeprom.bin";
    const char* home = std::getenv("HOME");
    if (!home || !home[0])
        throw UserError("no folder for the EEPROM file: neither XDG_DATA_HOME nor HOME is set (use --eeprom FILE)");
    return std::string(home) + "/.local/share/vboard/eeprom.bin";
}

std::vector<uint8_t> read_eeprom_file(const std::string& path, bool missing_is_erased) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT && missing_is_erased) return std::vector<uint8_t>(At24c04::kSize, 0xFF);
        throw UserError(path + ": cannot read the EEPROM image: " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) throw UserError(path + ": cannot read the EEPROM image: not a file");
    if (static_cast<uint64_t>(st.st_size) != At24c04::kSize)
        throw UserError(path + ": the EEPROM image is " + std::to_string(st.st_size) + " bytes, not " +
                        std::to_string(At24c04::kSize));
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw UserError(path + ": cannot read the EEPROM image: " + std::strerror(errno));
    std::vector<uint8_t> bytes(At24c04::kSize);
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (done != bytes.size())
        throw UserError(path + ": cannot read the EEPROM image: " +
                        (error ? std::strerror(error) : "it became shorter while being read"));
    return bytes;
}

void check_eeprom_file_writable(const std::string& path, bool create_folder) {
    if (path.empty()) throw UserError("no file name given for the EEPROM");
    std::string folder = folder_of(path);
    std::error_code ec;
    if (create_folder) fs::create_directories(folder, ec);
    if (ec) throw UserError(path + ": cannot create the EEPROM file's folder " + folder + ": " + ec.message());
    if (!fs::is_directory(folder, ec) || ::access(folder.c_str(), W_OK) != 0)
        throw UserError(path + ": cannot keep the EEPROM there: no writable folder " + folder);
    if (fs::exists(path, ec) && !fs::is_regular_file(path, ec))
        throw UserError(path + ": cannot keep the EEPROM there: not a file");
}

// Contacts are personal: the file is the user's alone.
void save_eeprom_file(const std::string& path, std::span<const uint8_t> bytes) {
    replace_file(path, "cannot save the EEPROM", 0600, true,
                 [&](int fd) { return write_all(fd, bytes) ? std::string() : std::strerror(errno); });
}

EepromStart open_eeprom(const std::optional<std::string>& file, const std::optional<std::string>& image) {
    std::string option = image ? "--eeprom-image: " : file ? "--eeprom: " : "";
    try {
        if (image) {
            if (image->empty()) throw UserError("no file name given");
            return {read_eeprom_file(*image, false), ""};
        }
        std::string path = file ? *file : default_eeprom_path();
        if (path.empty()) throw UserError("no file name given");
        std::vector<uint8_t> content = read_eeprom_file(path, true);
        check_eeprom_file_writable(path, !file);
        return {std::move(content), path};
    } catch (const UserError& e) {
        throw UserError(option + e.what());
    }
}

}  // namespace vboard
