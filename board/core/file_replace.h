// Writing a file whole or not at all: the content goes to a new file beside
// the target, which replaces the target by a rename only once it is complete.
// A failed write leaves a file that was there before as it was.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace vboard {

// `write` fills the new file through `fd`, which it leaves open, and gives
// what went wrong, or nothing. The new file gets `mode` less the umask. With
// `durable`, the file reaches the disk before the rename, and the rename
// after it. Throws UserError "PATH: `what`: why".
void replace_file(const std::string& path, const std::string& what, mode_t mode, bool durable,
                  const std::function<std::string(int fd)>& write);

}  // namespace vboard
