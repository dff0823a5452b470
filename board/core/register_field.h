// A bit field of a register, declared once per block by its position and
// width, so that models read and write fields by name instead of repeating
// shifts and masks.
#pragma once

#include <cstdint>

namespace vboard {

struct Field {
    unsigned lsb;
    unsigned width;

    constexpr uint32_t mask() const { return (width >= 32 ? ~0u : (1u << width) - 1) << lsb; }
    constexpr uint32_t get(uint32_t reg) const { return (reg & mask()) >> lsb; }
    constexpr uint32_t set(uint32_t reg, uint32_t value) const { return (reg & ~mask()) | ((value << lsb) & mask()); }
    constexpr bool in(uint32_t reg) const { return (reg & mask()) != 0; }
};

// Bits msb..lsb, as the chip's manual writes them.
constexpr Field bits(unsigned msb, unsigned lsb) { return {lsb, msb - lsb + 1}; }
constexpr Field bit(unsigned n) { return {n, 1}; }

static_assert(bits(21, 12).mask() == 0x003FF000 && bits(21, 12).get(0x0012A000) == 0x12A);
static_assert(bits(31, 0).mask() == 0xFFFFFFFF && bit(26).set(0, 1) == 0x04000000);

}  // namespace vboard
