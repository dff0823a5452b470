// What this program is: its version, the commit it was built from (with
// "-dirty" when the tree had changes) and the CPU core it was built with.
#pragma once

namespace vboard {

extern const char kVersion[];
extern const char kCommit[];
extern const char kUnicornVersion[];

}  // namespace vboard
