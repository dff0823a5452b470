// The compute-bound workload on QEMU, the reference among ARM emulators:
// the same C library code on the same inputs, in QEMU's deterministic mode.
#pragma once

#include <cstdint>

namespace vboard::bench {

// Prints QEMU's figures beside the board's (`board_mips`, `board_per_call`
// instructions a call), or a line saying why there are none.
void qemu_side(double board_mips, uint64_t board_per_call);

}  // namespace vboard::bench
