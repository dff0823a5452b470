// The boot monitor's ROM image, assembled from board/monitor at build time.
#pragma once

#include <cstdint>
#include <span>

namespace vboard {
std::span<const uint8_t> monitor_rom();
}
