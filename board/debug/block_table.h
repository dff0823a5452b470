// What a listener keeps about each run of instructions the CPU tells it of
// (see ExecutionListener), found again quickly: the CPU runs the same few
// blocks over and over, so a small direct-mapped cache sits in front of the
// table.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

namespace vboard {

// A block of `instructions` from `address` in one state.
inline uint64_t block_key(uint32_t address, bool thumb, uint32_t instructions) {
    return (uint64_t(instructions) << 32) | address | (thumb ? 1 : 0);
}
inline uint32_t key_address(uint64_t key) { return static_cast<uint32_t>(key) & ~1u; }
inline bool key_thumb(uint64_t key) { return (key & 1) != 0; }
inline uint32_t key_instructions(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
// Calls `f(address)` for each instruction of the block of `key`, in order.
template <class F>
void for_each_instruction(uint64_t key, F&& f) {
    unsigned size = key_thumb(key) ? 2 : 4;
    for (uint32_t i = 0, a = key_address(key); i < key_instructions(key); ++i, a += size) f(a);
}

template <class Entry>
class BlockTable {
public:
    // The entry of `key`, made by `make(key)` the first time.
    template <class Make>
    Entry& find(uint64_t key, Make&& make) {
        Slot& s = cache_[(key * 0x9E3779B97F4A7C15u) >> (64 - kSlotBits)];
        if (s.key == key) [[likely]]
            return *s.entry;
        auto it = table_.find(key);
        if (it == table_.end()) it = table_.emplace(key, make(key)).first;
        s = {key, &it->second};  // the table's entries never move
        return it->second;
    }
    const std::unordered_map<uint64_t, Entry>& entries() const { return table_; }

private:
    static constexpr unsigned kSlotBits = 12;
    static constexpr size_t kSlots = size_t(1) << kSlotBits;
    struct Slot {
        uint64_t key = UINT64_MAX;  // no block has this key
        Entry* entry = nullptr;
    };
    std::array<Slot, kSlots> cache_{};
    std::unordered_map<uint64_t, Entry> table_;
};

}  // namespace vboard
