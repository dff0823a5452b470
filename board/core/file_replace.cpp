#include "file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "elf_image.h"

namespace vboard {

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

std::string resolve_links(const std::string& path) {
    std::filesystem::path at(path);
    // As many links as the kernel follows before it gives up with ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(at, ec)) return at.string();
        std::filesystem::path next = std::filesystem::read_symlink(at, ec);
        if (ec) return at.string();
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    throw UserError(path + ": too many levels of symbolic links");
}

void replace_file(const std::string& path, const std::string& what, mode_t mode, bool durable,
                  const std::function<std::string(int fd)>& write) {
    auto fail = [&](const std::string& why) { throw UserError(path + ": " + what + ": " + why); };
    std::filesystem::path target(resolve_links(path));
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) fail("not a regular file");
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    // A name of the board's own, so that one a kill leaves behind can be told from the user's files.
    std::string temp = (folder / ("." + target.filename().string() + ".vboard-XXXXXX")).string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) fail("no temporary file in " + folder.string() + ": " + std::strerror(errno));
    ::fchmod(fd, mode);
    std::string why = write(fd);
    if (why.empty() && durable && ::fsync(fd) != 0) why = std::strerror(errno);
    if (::close(fd) != 0 && why.empty()) why = std::strerror(errno);
    if (why.empty() && ::rename(temp.c_str(), target.c_str()) != 0) why = std::strerror(errno);
    if (!why.empty()) {
        ::unlink(temp.c_str());
        fail(why);
    }
    if (!durable) return;
    // The rename itself reaches the disk with the folder.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace vboard
