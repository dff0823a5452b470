// The files a run writes as it goes or at its end (--trace-file, --vcd,
// --audio-out, --screenshot): each path is checked before the board starts
// and opened only once everything else has been accepted, so that a run
// refused at start leaves every one of them as it was; a write that fails
// anywhere is reported when the run ends.
#pragma once

#include <cstdio>
#include <string>

namespace vboard {

// Throws UserError "OPTION: cannot write PATH: why" unless the run can write
// PATH: it is not a folder, a file there may be written, and a new one has a
// writable folder. With `regular`, for a file that is replaced whole, what
// PATH names (through symbolic links) must be a regular file or nothing yet.
void check_output_path(const std::string& option, const std::string& path, bool regular);

// Flushes and closes `file`: empty, or what went wrong with any write to it.
std::string close_output(std::FILE* file);

}  // namespace vboard
