// The processor mode field of a CPSR (bits 4..0), as Mode numbers it.
#pragma once

#include <cstdint>

#include "cpu.h"
#include "register_field.h"

namespace vboard {

inline constexpr Field kCpsrMode = bits(4, 0);

inline Mode cpsr_mode(uint32_t cpsr) { return static_cast<Mode>(kCpsrMode.get(cpsr)); }
inline uint32_t with_mode(uint32_t cpsr, Mode mode) { return kCpsrMode.set(cpsr, static_cast<uint32_t>(mode)); }

}  // namespace vboard
