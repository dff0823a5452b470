#include "device.h"

#include <stdexcept>

namespace vboard {

RegisterBlock::RegisterBlock(Reporter& reporter, std::span<const Register> table)
    : reporter_(reporter), table_(table), values_(table.size()) {
    if (table.size() >= 255) throw std::logic_error("register table too long");
    for (size_t i = 0; i < table.size(); ++i) {
        uint32_t offset = table[i].offset;
        if (offset & 3) throw std::logic_error(std::string(table[i].name) + ": register offset not a word");
        if ((offset >> 2) >= rows_.size()) rows_.resize((offset >> 2) + 1);
        if (rows_[offset >> 2]) throw std::logic_error(std::string(table[i].name) + ": register offset taken twice");
        rows_[offset >> 2] = static_cast<uint8_t>(i + 1);
        values_[i] = table[i].reset;
    }
}

void RegisterBlock::reset() {
    for (size_t i = 0; i < table_.size(); ++i) values_[i] = table_[i].reset;
}

uint32_t RegisterBlock::read(uint32_t offset, unsigned) {
    int i = row(offset);
    if (i < 0) {
        reporter_.guest_error(std::string(name()) + ": read of unknown register at offset " + hex32(offset));
        return 0;
    }
    const Register& r = table_[i];
    if (r.access == Access::WriteOnly) {
        reporter_.guest_error(std::string(name()) + ": read of write-only " + r.name);
        return 0;
    }
    uint32_t value = on_read(offset, values_[i]);
    if (r.access == Access::ClearOnRead) values_[i] = 0;
    return value;
}

void RegisterBlock::write(uint32_t offset, uint32_t value, unsigned) {
    int i = row(offset);
    if (i < 0) {
        reporter_.guest_error(std::string(name()) + ": write of " + hex32(value) + " to unknown register at offset " +
                              hex32(offset));
        return;
    }
    const Register& r = table_[i];
    uint32_t old = values_[i];
    switch (r.access) {
        case Access::ReadOnly:
        case Access::ClearOnRead:
            reporter_.guest_error(std::string(name()) + ": write of " + hex32(value) + " to read-only " + r.name);
            return;
        case Access::Observation: return;
        case Access::WriteOneToClear: values_[i] = old & ~(value & r.writable); break;
        case Access::ReadWrite:
        case Access::WriteOnly: values_[i] = (old & ~r.writable) | (value & r.writable); break;
    }
    on_write(offset, old, value);
}

}  // namespace vboard
