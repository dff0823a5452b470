/*
 * Decodes a block's loads and stores on its first lookup and serves later lookups from a
 * direct-mapped table keyed by the block's tag.
 */
#include "block_accesses.h"

#include <cstring>

namespace vboard {

std::span<const AccessSlot> BlockAccesses::of(uint64_t tag, const uint8_t* code, unsigned instructions, bool thumb) {
    // Another tag with the same slot replaces this entry, which invalidates the span returned
    // earlier.
    Entry& e = entries_[((tag >> 2) ^ (tag >> 32)) & (kEntries - 1)];
    if (e.tag == tag) return e.slots;
    e.tag = tag;
    e.slots.clear();
    for (unsigned k = 0; k < instructions; ++k) {
        AccessShape shape;
        if (thumb) {
            uint16_t h;
            std::memcpy(&h, code + 2 * k, 2);
            shape = thumb_access_shape(h);
        } else {
            uint32_t w;
            std::memcpy(&w, code + 4 * k, 4);
            shape = arm_access_shape(w);
        }
        if (shape.accesses()) e.slots.push_back({static_cast<uint16_t>(k), shape});
    }
    return e.slots;
}

}  // namespace vboard
