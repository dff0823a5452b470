/*
 * Models a write-only latch whose value only a bus write that finds PB6 in its alternate function
 * can change. Each 0 bit in it lights one segment, which segments() turns into letters.
 */
#include "digit_display.h"

namespace vboard {
namespace {

// Bank 1's chip select nGCS1 comes out on PB6 in its alternate function.
constexpr int kChipSelectPin = 6;
// The latch decodes one address.
constexpr uint32_t kLATCH = 0x0;

}  // namespace

void DigitDisplay::state(StateArchive& archive) {
    archive.section(name());
    archive.io(latch_);
}

uint32_t DigitDisplay::read(uint32_t offset, unsigned) {
    reporter_.guest_error("digit display latch at " + hex32(kBase + offset) + " is write-only; read gives bus noise");
    return 0xFF;
}

void DigitDisplay::write(uint32_t offset, uint32_t value, unsigned size) {
    if (size != 1)
        reporter_.hardware_rule("digit display latch written with a " + std::to_string(size) + "-byte access");
    if (offset != kLATCH)
        reporter_.guest_error("write to " + hex32(kBase + offset) + ": the latch decodes only " + hex32(kBase));
    // Only this check returns early: without the chip select the latch is never clocked, so latch_
    // keeps its old value and the display its segments.
    if (ports_.function(Port::B, kChipSelectPin) != IoPorts::Function::Alt1) {
        reporter_.hardware_rule("digit display latch written at " + hex32(kBase + offset) + " while PB6 is not nGCS1");
        return;
    }
    latch_ = static_cast<uint8_t>(value);
}

std::span<const Register> DigitDisplay::registers() const {
    static constexpr Register kRegisters[] = {{kLATCH, "LATCH"}};
    return kRegisters;
}

// Walks the bits in letter order rather than bit order, so the string comes out sorted with the
// point last: 0x9F has bits 6 and 5 clear and gives "bc"; 0xFF gives an empty string.
std::string DigitDisplay::segments() const {
    static constexpr struct {
        int bit;
        char name;
    } kOrder[] = {{7, 'a'}, {6, 'b'}, {5, 'c'}, {3, 'd'}, {2, 'e'}, {0, 'f'}, {1, 'g'}, {4, '.'}};
    std::string s;
    for (auto [bit, name] : kOrder)
        if (!(latch_ >> bit & 1)) s += name;
    return s;
}

}  // namespace vboard
