/*
 * Tests whether a path can be written without creating or opening it, and closes a finished file
 * while keeping its first error.
 */
#include "outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "elf_image.h"
#include "file_replace.h"

namespace vboard {

void check_output_path(const std::string& option, const std::string& path, bool regular) {
    if (path.empty()) throw UserError(option + ": no file name given");
    auto refuse = [&](const std::string& why) { throw UserError(option + ": cannot write " + path + ": " + why); };
    std::string target = resolve_links(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) refuse("it is a folder");
        if (regular && !S_ISREG(st.st_mode)) refuse("not a regular file");
        if (::access(target.c_str(), W_OK) != 0) refuse(std::strerror(errno));
        return;
    }
    std::filesystem::path folder = std::filesystem::path(target).parent_path();
    // A plain "out.vcd" has no folder part, so the working folder is tested.
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) || ::access(folder.c_str(), W_OK) != 0)
        refuse("no writable folder " + folder.string());
}

std::string close_output(std::FILE* file) {
    // Cleared so that a stale value is not reported; an earlier write's error flag may leave it 0,
    // which gives the general message.
    errno = 0;
    bool failed = std::fflush(file) != 0 || std::ferror(file);
    int error = errno;
    // Runs even after a failed flush, to release the stream, but its error counts only when it is
    // the first.
    if (std::fclose(file) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (!failed) return "";
    return error ? std::strerror(error) : "a write failed";
}

}  // namespace vboard
