#include "keypad.h"

#include <string>

namespace vboard {
namespace {

constexpr int kRows = 4, kColumns = 4;

// Code of the key at each row and column, column 0 being data bit 3.
constexpr int kLayout[kRows][kColumns] = {
    {1, 2, 3, 10},
    {4, 5, 6, 11},
    {7, 8, 9, 12},
    {14, 0, 15, 13},
};
static_assert(kLayout[3][0] == 14 && kLayout[3][1] == 0 && kLayout[3][2] == 15 && kLayout[0][3] == 10);

// Row r is selected while address line A(r + 1) is low.
constexpr int kFirstRowLine = 1;
// The address that selects one row alone: its line low, the others high.
constexpr uint32_t row_select(int row) { return (0xFu & ~(1u << row)) << kFirstRowLine; }
static_assert(row_select(0) == 0x1C && row_select(3) == 0x0E);

// The common line of the keypad.
constexpr int kCommonPin = 1;

// Bank 3's chip select nGCS3 comes out on PB8 in its alternate function.
constexpr int kChipSelectPin = 8;

// Contact state changes of one press or release, in microseconds from the
// finger's movement: even steps take the contact where the finger sends it,
// odd steps bounce it back. The last step leaves it there for good.
constexpr double kChatterUs[] = {0, 250, 700, 1300, 2100, 3000, 4800};
constexpr int kChatterSteps = sizeof kChatterUs / sizeof kChatterUs[0];
static_assert(kChatterSteps % 2 == 1, "the pattern must end where the finger put the contact");

struct Position {
    int row, column;
};

constexpr Position position_of(int code) {
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            if (kLayout[r][c] == code) return {r, c};
    return {-1, -1};
}

}  // namespace

Keypad::Keypad(Reporter& reporter, Clock& clock, IoPorts& ports, bool bounce)
    : reporter_(reporter), clock_(clock), ports_(ports), bounce_(bounce) {
    columns_of_rows_.fill(kUnknown);
    for (int code = 0; code < kKeys; ++code)
        keys_[code].chatter = std::make_unique<Event>("keypad chatter", [this, code](Cycles) { step(code); });
}

void Keypad::state(StateArchive& archive) {
    archive.section(name());
    archive.io(bounce_);
    for (Key& k : keys_) {
        archive.io(k.held);
        archive.io(k.closed);
        archive.io(k.phase);
        archive.check(k.phase >= 0 && k.phase < kChatterSteps, "KEYPAD: chatter step past its pattern");
        clock_.event_state(archive, *k.chatter);
    }
    if (archive.loading()) columns_of_rows_.fill(kUnknown);
}

int Keypad::code_of(char name) {
    if (name >= '0' && name <= '9') return name - '0';
    if (name >= 'A' && name <= 'F') return name - 'A' + 10;
    if (name >= 'a' && name <= 'f') return name - 'a' + 10;
    return -1;
}

char Keypad::name_of(int code) { return static_cast<char>(code < 10 ? '0' + code : 'A' + code - 10); }

void Keypad::press(int code) {
    if (keys_[code].held) return;
    keys_[code].held = true;
    move(code);
}

void Keypad::release(int code) {
    if (!keys_[code].held) return;
    keys_[code].held = false;
    move(code);
}

// The finger has moved: without bounce the contact follows at once; with it,
// the chatter starts over from the first step, also when the previous one has
// not settled yet.
void Keypad::move(int code) {
    Key& k = keys_[code];
    clock_.cancel(*k.chatter);
    k.phase = 0;
    set_contact(code, k.held);
    if (bounce_) clock_.schedule_in(*k.chatter, from_us(kChatterUs[1]));
}

void Keypad::step(int code) {
    Key& k = keys_[code];
    ++k.phase;
    set_contact(code, k.phase % 2 == 0 ? k.held : !k.held);
    if (k.phase + 1 < kChatterSteps)
        clock_.schedule_in(*k.chatter, from_us(kChatterUs[k.phase + 1] - kChatterUs[k.phase]));
}

void Keypad::set_bounce(bool on) {
    bounce_ = on;
    if (on) return;
    for (int code = 0; code < kKeys; ++code) {
        clock_.cancel(*keys_[code].chatter);
        set_contact(code, keys_[code].held);
    }
}

void Keypad::set_contact(int code, bool closed) {
    keys_[code].closed = closed;
    columns_of_rows_.fill(kUnknown);
    bool any = false;
    for (const Key& k : keys_) any |= k.closed;
    ports_.drive(Port::G, kCommonPin, any ? Drive::Low : Drive::Float);
}

uint8_t Keypad::columns(uint32_t offset) const {
    unsigned rows_low = ~(offset >> kFirstRowLine) & ((1u << kRows) - 1);
    int16_t& known = columns_of_rows_[rows_low];
    if (known == kUnknown) known = spread(rows_low);
    return static_cast<uint8_t>(known);
}

// Spreads the low level of the selected rows through every closed contact
// until nothing changes: a column is low when a chain of closed keys joins
// it to a selected row.
uint8_t Keypad::spread(unsigned rows_low) const {
    bool row_low[kRows], column_low[kColumns] = {};
    for (int r = 0; r < kRows; ++r) row_low[r] = (rows_low >> r) & 1;
    for (bool changed = true; changed;) {
        changed = false;
        for (int code = 0; code < kKeys; ++code) {
            if (!keys_[code].closed) continue;
            Position p = position_of(code);
            if (row_low[p.row] != column_low[p.column]) {
                row_low[p.row] = column_low[p.column] = true;
                changed = true;
            }
        }
    }
    uint8_t nibble = 0;
    for (int c = 0; c < kColumns; ++c)
        if (!column_low[c]) nibble |= 1u << (3 - c);
    return nibble;
}

uint32_t Keypad::read(uint32_t offset, unsigned size) {
    if (size != 1) reporter_.hardware_rule("keypad read with a " + std::to_string(size) + "-byte access");
    // Without nGCS3 on its pin the keypad's buffer never opens and the read
    // sees an idle data bus.
    if (ports_.function(Port::B, kChipSelectPin) != IoPorts::Function::Alt1) {
        reporter_.hardware_rule("keypad read at " + hex32(kBase + offset) + " while PB8 is not nGCS3");
        return 0xFF;
    }
    return 0xF0 | columns(offset);
}

void Keypad::write(uint32_t offset, uint32_t value, unsigned) {
    reporter_.guest_error("write of " + hex32(value) + " to the keypad at " + hex32(kBase + offset) +
                          ": the keypad is read-only");
}

// Reads that select a single row; any other address selects its own mix.
std::span<const Register> Keypad::registers() const {
    static constexpr Register kRegisters[] = {
        {row_select(0), "ROW1"}, {row_select(1), "ROW2"}, {row_select(2), "ROW3"}, {row_select(3), "ROW4"}};
    return kRegisters;
}

}  // namespace vboard
