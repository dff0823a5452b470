// The keypad matrix on bank 3 and its common line on PG1, with the ports set
// up as the phone sets them.
#include <gtest/gtest.h>

#include <initializer_list>

#include "clock.h"
#include "interrupt_controller.h"
#include "io_ports.h"
#include "keypad.h"
#include "strict_reports.h"

namespace vboard {
namespace {

constexpr uint32_t PCONB = 0x08, PCONG = 0x40, PDATG = 0x44, PUPG = 0x48, EXTINT = 0x50;
constexpr uint32_t INTPND = 0x04, I_ISPC = 0x24;
constexpr uint32_t kEint1 = 1u << 24;

// Row addresses (offsets in bank 3): one of A1..A4 low.
constexpr uint32_t kRow1 = 0xFD, kRow2 = 0xFB, kRow3 = 0xF7, kRow4 = 0xEF;
// Each address clears exactly one of bits 1 to 4: 0xFD is 1111 1101, so A1 is low, and 0xEF is
// 1110 1111, so A4 is low. The tests loop over these four to show that a key answers on one row
// and stays silent on the other three.
constexpr uint32_t kRows[] = {kRow1, kRow2, kRow3, kRow4};

// Members are built in declaration order and most take references to earlier ones, so a new device
// must be declared after whatever it is given. Key presses go in through keypad and come back two
// ways: as column bits from row(), and as the level of PG1, which the ports turn into a request at
// the interrupt controller.
class KeypadModel : public ::testing::Test {
protected:
    void SetUp() override {
        ports.write(PCONB, 0x14F, 4);   // PB8 = nGCS3
        // Two bits configure each pin, so PG1 is bits 3:2, which are 11 here.
        ports.write(PCONG, 0xF5FF, 4);  // PG1 = EINT1
        ports.write(PUPG, 0x30, 4);
        // Four bits belong to each external interrupt; the one for EINT1 is bits 7:4, holding 2.
        ports.write(EXTINT, 0x22000220, 4);  // EINT1 on the falling edge
    }
    uint8_t row(uint32_t address) { return static_cast<uint8_t>(keypad.read(address, 1)); }
    // The shift binds tighter than the mask, so this takes bit 1 of the port data. True means
    // high, that is, no key is down.
    bool common_line() { return ports.read(PDATG, 4) >> 1 & 1; }
    // Keys go down one by one in string order and stay down. The names must be ones code_of knows,
    // since the -1 it gives for others would be passed straight to press.
    void hold(const char* names) {
        for (; *names; ++names) keypad.press(Keypad::code_of(*names));
    }
    // Advancing the clock only moves the time; run_due then carries out what has fallen due. Both
    // are needed for contact chatter to show on the line.
    void run_for(Cycles c) {
        clock.advance(c);
        clock.run_due();
    }

    Clock clock;
    Reporter reporter{clock};
    InterruptController intc{reporter};
    IoPorts ports{reporter, intc};
    Keypad keypad{reporter, clock, ports};
    StrictReports reports{reporter};
};

// The nibble is what the four column bits read when this key alone is down: its own column is the
// single 0. Key 5 gives 0xB, binary 1011, on row 2.
struct KeyCase {
    char name;
    int code;
    uint32_t row;
    uint8_t nibble;
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << "key " << c.name; }
};

class EachKey : public KeypadModel, public ::testing::WithParamInterface<KeyCase> {};

// The upper four data bits read as ones throughout, so key 5 gives 0xFB at row address 0xFB and
// 0xFF at the other three. The second loop shows that a release leaves no column low.
TEST_P(EachKey, ReadsLowOnItsOwnRowAndColumnOnly) {
    const KeyCase& c = GetParam();
    ASSERT_EQ(Keypad::code_of(c.name), c.code);
    EXPECT_EQ(Keypad::name_of(c.code), c.name);
    keypad.press(c.code);
    for (uint32_t r : kRows) EXPECT_EQ(row(r), r == c.row ? 0xF0 | c.nibble : 0xFF) << "row address " << r;
    keypad.release(c.code);
    for (uint32_t r : kRows) EXPECT_EQ(row(r), 0xFF) << "released, row address " << r;
}

INSTANTIATE_TEST_SUITE_P(Layout, EachKey,
                         ::testing::Values(KeyCase{'1', 1, kRow1, 0x7}, KeyCase{'2', 2, kRow1, 0xB},
                                           KeyCase{'3', 3, kRow1, 0xD}, KeyCase{'A', 10, kRow1, 0xE},
                                           KeyCase{'4', 4, kRow2, 0x7}, KeyCase{'5', 5, kRow2, 0xB},
                                           KeyCase{'6', 6, kRow2, 0xD}, KeyCase{'B', 11, kRow2, 0xE},
                                           KeyCase{'7', 7, kRow3, 0x7}, KeyCase{'8', 8, kRow3, 0xB},
                                           KeyCase{'9', 9, kRow3, 0xD}, KeyCase{'C', 12, kRow3, 0xE},
                                           KeyCase{'E', 14, kRow4, 0x7}, KeyCase{'0', 0, kRow4, 0xB},
                                           KeyCase{'F', 15, kRow4, 0xD}, KeyCase{'D', 13, kRow4, 0xE}),
                         [](const auto& info) { return std::string(1, info.param.name); });

// Letter names are hexadecimal digits, so 'b' is accepted like 'B' and means 11, while 'g' is
// refused in either case.
TEST_F(KeypadModel, KeyNamesOutsideTheKeypadHaveNoCode) {
    for (char n : {'G', 'g', '*', '#', ' '}) EXPECT_EQ(Keypad::code_of(n), -1) << n;
    EXPECT_EQ(Keypad::code_of('b'), 11);
}

struct ChordCase {
    const char* name;
    const char* keys;  // key names
    uint32_t address;
    uint8_t nibble;
    friend void PrintTo(const ChordCase& c, std::ostream* os) { *os << c.name; }
};

class Chords : public KeypadModel, public ::testing::WithParamInterface<ChordCase> {};

TEST_P(Chords, ReadAsAPlainMatrix) {
    const ChordCase& c = GetParam();
    hold(c.keys);
    EXPECT_EQ(row(c.address), 0xF0 | c.nibble);
}

// Expected nibbles are the AND of the columns reached. Keys 1 and 2 give 0x7 & 0xB = 0x3. For the
// ghost, row 2 reaches the first column through key 4, goes on to row 1 through key 1 and to the
// second column through key 2, hence 0x3 again. Address 0xF9 has A1 and A2 low, so keys 1 and 6
// give 0x7 & 0xD = 0x5. Address 0xE16 has only A3 low among A1 to A4, so it selects the row of key
// 8.
INSTANTIATE_TEST_SUITE_P(Cases, Chords,
                         ::testing::Values(
                             // Two keys of one row: two columns low, which no single key gives.
                             ChordCase{"same_row", "12", kRow1, 0x3},
                             // Two keys of one column in two rows: each row sees only its own key.
                             ChordCase{"same_column_upper", "14", kRow1, 0x7},
                             ChordCase{"same_column_lower", "14", kRow2, 0x7},
                             ChordCase{"other_rows_unaffected", "14", kRow3, 0xF},
                             // Three corners of a rectangle join the fourth: 5 reads closed.
                             ChordCase{"ghost", "124", kRow2, 0x3},
                             // Two rows selected at once: their columns wired-AND together.
                             ChordCase{"two_rows_selected", "16", 0xF9, 0x5},
                             ChordCase{"no_row_selected", "16", 0xFF, 0xF},
                             // A0 and A5..A11 do not take part in the row decoding.
                             ChordCase{"other_address_lines_ignored", "8", 0xE16, 0xB}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeypadModel, CommonLineIsLowWhileAnyKeyIsDownAndItsFallRequestsEint1) {
    EXPECT_TRUE(common_line());
    keypad.press(3);
    EXPECT_FALSE(common_line());
    EXPECT_EQ(intc.read(INTPND, 4), kEint1);
    // The first request is cleared so that the zeros read further down can only mean that no new
    // one came.
    intc.write(I_ISPC, kEint1, 4);
    // Key 7 goes down before key 3 comes up; in the opposite order the line would rise in between
    // and the second press would make a new edge.
    keypad.press(7);
    keypad.release(3);
    EXPECT_FALSE(common_line()) << "7 still down";
    EXPECT_EQ(intc.read(INTPND, 4), 0u) << "the line never rose, so no new edge";
    keypad.release(7);
    EXPECT_TRUE(common_line());
    EXPECT_EQ(intc.read(INTPND, 4), 0u) << "a release is a rising edge";
}

// Samples the common line every 50 us for `span` and counts its changes.
struct Trace {
    int changes = 0;
    // Level at the latest sample. It starts as the level before the window, so a change ahead of
    // the first sample is counted too.
    bool last;
};

class Bounce : public KeypadModel {
protected:
    Trace trace(Cycles span) {
        Trace t{0, common_line()};
        // A span of 5 ms gives 100 samples. Two changes between neighbouring samples cancel out,
        // so the count is a lower bound on the real number of edges.
        for (Cycles at = 0; at < span; at += from_us(50)) {
            run_for(from_us(50));
            bool now = common_line();
            t.changes += now != t.last;
            t.last = now;
        }
        return t;
    }
};

TEST_F(Bounce, OffByDefaultContactFollowsTheFinger) {
    EXPECT_FALSE(keypad.bounce());
    keypad.press(5);
    EXPECT_TRUE(keypad.closed(5));
    EXPECT_EQ(trace(from_ms(10)).changes, 0);
    keypad.release(5);
    EXPECT_FALSE(keypad.closed(5));
    EXPECT_EQ(trace(from_ms(10)).changes, 0);
}

TEST_F(Bounce, PressAndReleaseChatterForAFewMsThenSettle) {
    keypad.set_bounce(true);
    // The release pass depends on the press pass having left the key down and settled.
    for (bool down : {true, false}) {
        // Without this the request from the press would still be pending in the release pass and
        // would hide whether the release itself made falling edges.
        intc.write(I_ISPC, kEint1, 4);
        down ? keypad.press(5) : keypad.release(5);
        EXPECT_EQ(keypad.closed(5), down) << "first contact at once";
        Trace chatter = trace(from_ms(5));
        EXPECT_GE(chatter.changes, 4) << (down ? "press" : "release");
        // The line is low while the key is down, so its settled level is the opposite of down.
        EXPECT_EQ(chatter.last, !down) << "settled where the finger put it";
        EXPECT_EQ(keypad.closed(5), down);
        EXPECT_EQ(row(kRow2), down ? 0xFB : 0xFF);
        EXPECT_EQ(trace(from_ms(20)).changes, 0) << "quiet once settled";
        EXPECT_EQ(intc.read(INTPND, 4), kEint1) << "a release bounces through falling edges too";
    }
}

TEST_F(Bounce, SwitchedOffMidChatterTheContactSettlesAtOnce) {
    keypad.set_bounce(true);
    keypad.press(9);
    // The moment matters: 400 us after the press the modelled contact is in an open stretch, so
    // the next check sees the key open although it is held. If the chatter pattern changes,
    // another such moment has to be chosen.
    run_for(from_us(400));
    EXPECT_FALSE(keypad.closed(9)) << "bounced open";
    keypad.set_bounce(false);
    EXPECT_TRUE(keypad.closed(9));
    // No chatter still scheduled from the press may move the line after bouncing is switched off.
    EXPECT_EQ(trace(from_ms(10)).changes, 0);
}

TEST_F(KeypadModel, WithoutItsChipSelectTheKeypadDoesNotAnswer) {
    keypad.press(5);
    // Only bit 8 differs from the value in SetUp, so PB8 alone loses its chip-select function.
    ports.write(PCONB, 0x04F, 4);  // PB8 an output
    EXPECT_EQ(row(kRow2), 0xFF);
    ASSERT_EQ(reporter.count(Reporter::Kind::HardwareRule), 1u);
    reports.take("PB8");
}

TEST_F(KeypadModel, WritesAndWideReadsAreReported) {
    // The test passes an offset within the bank, but the report names the full bus address,
    // 0x060000FD for offset 0xFD.
    keypad.write(kRow1, 0, 1);
    EXPECT_EQ(reporter.count(Reporter::Kind::GuestError), 1u);
    reports.take("guest error: write of 0x00000000 to the keypad at 0x060000FD: the keypad is read-only");
    keypad.read(0xFC, 4);
    EXPECT_EQ(reporter.count(Reporter::Kind::HardwareRule), 1u);
    reports.take("hardware rule: keypad read with a 4-byte access");
}

}  // namespace
}  // namespace vboard
