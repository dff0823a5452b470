// The board's address map, from the firmware's side.
#pragma once

#include <cstdint>

namespace vboard {

constexpr uint32_t kRomBase = 0x00000000;
constexpr uint32_t kRomSize = 0x1000;
constexpr uint32_t kSfrBase = 0x01C00000;  // S3C44B0X special registers
constexpr uint32_t kSfrSize = 0x00400000;
constexpr uint32_t kBank1Window = 0x02140000;  // digit display latch
constexpr uint32_t kBank3Window = 0x06000000;  // keypad
constexpr uint32_t kExternalWindowSize = 0x1000;
constexpr uint32_t kSdramBase = 0x0C000000;
constexpr uint32_t kSdramSize = 0x00800000;
constexpr uint32_t kSlotTable = 0x0C7FFF00;
// The cache's four 2 KiB sets, then its tag and LRU memory: internal SRAM
// where the cache does not use them.
constexpr uint32_t kSramBase = 0x10000000;
constexpr uint32_t kCacheSetsSize = 0x2000;
constexpr uint32_t kSramSize = 0x4800;
// The boot monitor's stacks for every mode but SVC, then its ISR slot table,
// up to the end of SDRAM: an image that loads anything there is overwritten
// by, or overwrites, the monitor.
constexpr uint32_t kMonitorArea = 0x0C7F8F00;

// Whether `size` bytes from `address` lie in the `region_size` bytes from `base`.
constexpr bool in_region(uint32_t address, uint32_t size, uint32_t base, uint32_t region_size) {
    return address >= base && size <= region_size && address - base <= region_size - size;
}

// Whether an access reaches anything: memory or a register window. Anywhere
// else the board gives a data abort.
constexpr bool decoded(uint32_t address, uint32_t size) {
    return in_region(address, size, kRomBase, kRomSize) || in_region(address, size, kSfrBase, kSfrSize) ||
           in_region(address, size, kBank1Window, kExternalWindowSize) ||
           in_region(address, size, kBank3Window, kExternalWindowSize) ||
           in_region(address, size, kSdramBase, kSdramSize) || in_region(address, size, kSramBase, kSramSize);
}

// Fixed places in the boot monitor ROM.
constexpr uint32_t kMonitorCallReturn = 0x100;  // an endless loop: the return address of harness calls
constexpr uint32_t kMonitorEntryWord = 0x104;   // the image's entry point, filled in by the loader

}  // namespace vboard
