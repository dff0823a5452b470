/*
 * Routes register reads and writes to the device whose range holds the address, passing it the
 * offset from the range's base. Ranges stay sorted by base so that a lookup can bisect them, after
 * first trying the range found last. Reads also gather whether they were all stable, which the CPU
 * takes into account before it skips passes of a polling loop.
 */
#include "bus.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace vboard {

void Bus::attach(uint32_t base, uint32_t size, Device& device) {
    for (const Range& r : ranges_)
        if (base < r.base + r.size && r.base < base + size)
            throw std::logic_error(std::string("bus: ") + device.name() + " overlaps " + r.device->name());
    ranges_.push_back({base, size, &device});
    std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.base < b.base; });
    // Growing and sorting the vector moves its elements, so the remembered pointer could dangle or
    // name another range.
    last_ = nullptr;
}

size_t Bus::observe(Observer observer) {
    observers_.push_back(std::move(observer));
    return observers_.size() - 1;
}

void Bus::drop_observer(size_t id) {
    assert(notifying_ == 0 && "an observer dropped while observers are being called");
    // Ids are indexes, so the slot is emptied in place; erasing it would shift the ids after it.
    observers_.at(id) = {};
    // Without trailing empty slots, a bus nobody observes any longer skips the calls.
    while (!observers_.empty() && !observers_.back()) observers_.pop_back();
}

const Bus::Range* Bus::find(uint32_t address) {
    // The unsigned difference checks both ends at once: with base 0x1000, address 0x0FFF gives
    // 0xFFFFFFFF, which no size exceeds.
    if (last_ && address - last_->base < last_->size) return last_;
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                               [](uint32_t a, const Range& r) { return a < r.base; });
    if (it == ranges_.begin()) return nullptr;
    --it;
    if (address - it->base >= it->size) return nullptr;
    last_ = &*it;
    return last_;
}

uint32_t Bus::read(uint32_t address, unsigned size) {
    // A read that is reported is not the same on every pass.
    uint64_t reported = reporter_.total();
    if (address & (size - 1))
        reporter_.hardware_rule("unaligned " + std::to_string(size) + "-byte read at " + hex32(address));
    if (const Range* r = find(address)) {
        bool stable = r->device->stable_read(address - r->base);
        uint32_t value = r->device->read(address - r->base, size);
        // One unstable read keeps this false until take_stable_reads resets it, however many
        // stable reads follow.
        stable_reads_ = stable_reads_ && stable && reporter_.total() == reported;
        if (!observers_.empty()) notify(address, value, size, false, r);
        return value;
    }
    stable_reads_ = false;
    reporter_.unimplemented("read of " + hex32(address) + ": no register block modelled there");
    if (!observers_.empty()) notify(address, 0, size, false, nullptr);
    return 0;
}

std::optional<uint32_t> Bus::peek(uint32_t address, bool effects) {
    const Range* r = find(address);
    if (!r || (!effects && r->device->read_changes_state(address - r->base))) return std::nullopt;
    reporter_.set_muted(true);
    uint32_t value = r->device->read(address - r->base, 4);
    reporter_.set_muted(false);
    return value;
}

void Bus::write(uint32_t address, uint32_t value, unsigned size) {
    // A misaligned access is reported but still carried out: size 4 at 0x1002 leaves 2 under the
    // mask 3.
    if (address & (size - 1))
        reporter_.hardware_rule("unaligned " + std::to_string(size) + "-byte write at " + hex32(address));
    const Range* r = find(address);
    if (!observers_.empty()) notify(address, value, size, true, r);
    if (r) return r->device->write(address - r->base, value, size);
    reporter_.unimplemented("write of " + hex32(value) + " to " + hex32(address) +
                            ": no register block modelled there");
}

}  // namespace vboard
