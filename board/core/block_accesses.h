// The loads and stores of the translated blocks, found once per block: which
// instruction of its block each is, what kind of access it makes and which
// registers its address needs. A register access then looks only at the
// instructions that can have made it and reads only the registers they use.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "arm_decode.h"

namespace vboard {

struct AccessSlot {
    uint16_t index;  // the instruction in its block
    AccessShape shape;
};

class BlockAccesses {
public:
    // The slots of the block `tag` (a key that changes with the block's
    // address, length, state and run), in the order of its instructions;
    // `code` is the block's code, of `instructions` instructions.
    std::span<const AccessSlot> of(uint64_t tag, const uint8_t* code, unsigned instructions, bool thumb);
    // Forgets every block: the tags are about to be used again.
    void forget() {
        for (Entry& e : entries_) e.tag = UINT64_MAX;
    }

private:
    struct Entry {
        uint64_t tag = UINT64_MAX;
        std::vector<AccessSlot> slots;
    };
    static constexpr size_t kEntries = 512;
    std::array<Entry, kEntries> entries_;
};

}  // namespace vboard
