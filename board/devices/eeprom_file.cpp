#include "eeprom_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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

// A save's temporary file for `name`, as replace_file names it: "." name
// ".vboard-" and six letters or digits.
bool is_temporary_of(const std::string& entry, const std::string& name) {
    std::string prefix = "." + name + ".vboard-";
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    return true;
}

// Temporary files a board killed while it saved left behind; only called
// with the file's lock held, so no other board is saving into one of them.
void remove_stale_temporaries(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder_of(path), ec)) {
        std::error_code entry_ec;
        if (is_temporary_of(e.path().filename().string(), name) && e.is_regular_file(entry_ec))
            fs::remove(e.path(), entry_ec);
    }
}

}  // namespace

EepromLock::EepromLock(const std::string& path) {
    fs::path file(path);
    std::string lock_path = (fs::path(folder_of(path)) / ("." + file.filename().string() + ".lock")).string();
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw UserError(path + ": cannot lock the EEPROM file: " + lock_path + ": " + std::strerror(errno));
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        char pid[32] = {};
        ssize_t n = ::pread(fd_, pid, sizeof pid - 1, 0);
        ::close(fd_);
        fd_ = -1;
        if (error != EWOULDBLOCK) throw UserError(path + ": cannot lock the EEPROM file: " + std::strerror(error));
        std::string other = n > 0 ? "process " + std::string(pid, static_cast<size_t>(n)) : "another process";
        while (!other.empty() && std::isspace(static_cast<unsigned char>(other.back()))) other.pop_back();
        throw UserError(path + ": the EEPROM file is in use by another board (" + other +
                        "); give each board a file of its own");
    }
    // Who holds it, for the message of a board that finds it taken. Not
    // being able to say so (a full disk) takes nothing from the lock.
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] ssize_t n = ::pwrite(fd_, pid.data(), pid.size(), 0);
    }
}

EepromLock::~EepromLock() {
    if (fd_ >= 0) ::close(fd_);
}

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

// Contacts are personal: a new file is the user's alone; one that is there
// keeps the permissions its owner gave it.
void save_eeprom_file(const std::string& path, std::span<const uint8_t> bytes) {
    replace_file(path, "cannot save the EEPROM", 0600, true,
                 [&](int fd) { return write_all(fd, bytes) ? std::string() : std::strerror(errno); });
}

EepromStart open_eeprom(const std::optional<std::string>& file, const std::optional<std::string>& image,
                        bool read_only) {
    std::string option = image ? "--eeprom-image: " : file ? "--eeprom: " : "";
    try {
        if (image) {
            if (image->empty()) throw UserError("no file name given");
            return {read_eeprom_file(*image, false), "", nullptr};
        }
        std::string path = file ? *file : default_eeprom_path();
        if (path.empty()) throw UserError("no file name given");
        // Saves go to what a link points at, decided once for the run.
        std::string target = resolve_links(path);
        if (read_only) return {read_eeprom_file(target, true), "", nullptr};
        read_eeprom_file(target, true);
        check_eeprom_file_writable(target, !file);
        auto lock = std::make_unique<EepromLock>(target);
        // Read again under the lock: a board that held it may have saved since.
        std::vector<uint8_t> content = read_eeprom_file(target, true);
        // A file without write permission is the user's to keep, even for one who may override that.
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0 && ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
            throw UserError(path + ": the EEPROM file is read-only (--eeprom-read-only runs from it without saving)");
        remove_stale_temporaries(target);
        return {std::move(content), target, std::move(lock)};
    } catch (const UserError& e) {
        throw UserError(option + e.what());
    }
}

}  // namespace vboard
