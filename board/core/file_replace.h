// Writing a file whole or not at all: the content goes to a new file beside
// the target (".NAME.vboard-XXXXXX"), which replaces the target by a rename
// only once it is complete.
// A failed write leaves a file that was there before as it was.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace vboard {

// Where writing `path` lands: `path` itself, or, while it is a symbolic link,
// what the link points at (a relative link taken from the link's folder).
// Throws UserError naming `path` for a loop of links.
std::string resolve_links(const std::string& path);

// Writes all of `bytes` to `fd`, through short writes and signals; false with
// errno set when it cannot.
bool write_all(int fd, std::span<const uint8_t> bytes);

// `write` fills the new file through `fd`, which it leaves open, and gives
// what went wrong, or nothing. A symbolic link is written through to its
// target; a target that exists and is not a regular file is refused. The new
// file keeps the permissions of the file it replaces, or gets `mode` less the
// umask. With `durable`, the file reaches the disk before the rename, and the
// rename after it. Throws UserError "PATH: `what`: why".
void replace_file(const std::string& path, const std::string& what, mode_t mode, bool durable,
                  const std::function<std::string(int fd)>& write);

}  // namespace vboard
