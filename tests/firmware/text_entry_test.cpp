// Dialling keys, number entry, multi-tap name entry and the pure helpers of
// the screens and the agenda, called on the real image with the keypad's
// reads answered from a list.
#include <vector>

#include "phone_fixture.h"

namespace vboard::test {
namespace {

constexpr uint32_t kField = Firmware::kScratch + 0x4000;
constexpr uint8_t T = kTimedOut;

class TextEntry : public Phone {
protected:
    void SetUp() override {
        Phone::SetUp();
        script_keypad();
    }
    // A field of `size` bytes holding `fill`, with a guard byte after it.
    void field(uint32_t size, uint8_t fill) {
        fw.write_bytes(kField, std::vector<uint8_t>(size, fill));
        fw.board.write8(kField + size, 0xEE);
    }
};

struct NameCase {
    const char* name;
    std::vector<uint8_t> reads;
    std::string stored;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class NameEntry : public TextEntry, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameEntry, StoresTheLettersTaken) {
    field(20, 0);
    reads(GetParam().reads);
    fw.call("tecladoAlfanumerico", {kField});
    EXPECT_EQ(fw.get_string(kField, 20), GetParam().stored);
    EXPECT_EQ(fw.board.read8(kField + 20), 0xEE) << "nothing past the field";
}

std::vector<uint8_t> twenty_one_letters() {
    std::vector<uint8_t> r;
    for (int k = 0; k < 21; ++k) r.insert(r.end(), {2, 2, T});
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameEntry,
    ::testing::Values(NameCase{"one_press_shows_the_first_letter", {1, 1, T}, "a"},
                      NameCase{"presses_cycle_and_wrap", {1, 1, 1, 1, 1, T}, "a"},
                      NameCase{"third_letter", {1, 1, 1, 1, T}, "c"},
                      NameCase{"key_5_ends_with_n_tilde", {5, 5, 5, 5, T}, "\xF1"},
                      NameCase{"key_0_is_a_space", {0, 0, T}, " "},
                      NameCase{"another_key_takes_the_letter", {1, 1, 2, 2, T}, "ae"},
                      NameCase{"erase_blanks_and_removes", {1, 1, 10, 10, 2, 15, 15}, "d"},
                      NameCase{"erase_after_a_timeout", {1, 1, T, 10, 10, 10, T}, ""},
                      NameCase{"ok_first_stores_nothing", {15, 15}, ""},
                      NameCase{"keys_without_letters_are_passed_over", {1, 1, 11, 12, 13, 14, T, 11, 9, 9, T}, "ax"},
                      NameCase{"twenty_letters_at_most", twenty_one_letters(), std::string(20, 'd')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextEntry, NameEchoesEachLetterInItsCell) {
    field(20, 0);
    reads({1, 1, 1, 2, T});
    fw.call("tecladoAlfanumerico", {kField});
    EXPECT_EQ(fw.get_string(kField), "bd");
    EXPECT_EQ(shows(80, 50, "bd"), "");
}

TEST_F(TextEntry, KeysWithoutLettersLeaveNoEmptyCell) {
    field(20, 0);
    reads({1, 1, 12, T, 2, 2, T});
    fw.call("tecladoAlfanumerico", {kField});
    EXPECT_EQ(fw.get_string(kField), "ad");
    EXPECT_EQ(shows(80, 50, "ad"), "");
}

// Erasing walks back over the entry's own cells only, never into the prompt
// before them, and the next letter takes the first cell again.
TEST_F(TextEntry, EraseStopsAtTheFirstCell) {
    field(20, 0);
    fw.call("lcd_printf_x2", {16, 50, 15, text("Nombre: ")});
    reads({1, 1, 10, 10, 10, 10, 10, T, 2, 2, T});
    fw.call("tecladoAlfanumerico", {kField});
    EXPECT_EQ(fw.get_string(kField, 20), "d");
    EXPECT_EQ(shows(16, 50, "Nombre: d"), "");
}

struct NumberCase {
    const char* name;
    std::vector<uint8_t> reads;
    std::vector<uint8_t> stored;
    std::string shown;
    friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }
};

class NumberEntry : public TextEntry, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberEntry, StoresDigitValuesAndLeavesTheRest) {
    field(9, 0xAA);
    reads(GetParam().reads);
    fw.call("dameNumTelf", {kField});
    EXPECT_EQ(fw.read_bytes(kField, 9), GetParam().stored);
    EXPECT_EQ(fw.board.read8(kField + 9), 0xEE) << "nothing past the nine digits";
    EXPECT_EQ(shows(72, 86, GetParam().shown), "");
}

constexpr uint8_t X = 0xAA;

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberEntry,
    ::testing::Values(
        NumberCase{"erase_takes_back_a_digit", {1, 2, 10, 3, 15}, {1, 3, X, X, X, X, X, X, X}, "13 "},
        NumberCase{"erase_with_no_digit_does_nothing", {10, 10, 5, 15}, {5, X, X, X, X, X, X, X, X}, "5 "},
        NumberCase{
            "a_tenth_digit_is_ignored", {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 15}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, "123456789 "},
        NumberCase{"function_keys_are_ignored", {11, 4, 12, 13, 14, 15}, {4, X, X, X, X, X, X, X, X}, "4 "}),
    [](const auto& info) { return std::string(info.param.name); });

struct DialCase {
    const char* name;
    uint8_t key;
    uint32_t result;
    uint8_t estado;
    friend void PrintTo(const DialCase& c, std::ostream* os) { *os << c.name; }
};

class DialKey : public TextEntry, public ::testing::WithParamInterface<DialCase> {};

TEST_P(DialKey, GivesItsCodeAndItsState) {
    fw.set_var8("estado", 3);
    fw.set_var8("padding", 24);
    reads({GetParam().key});
    EXPECT_EQ(fw.call("muestraTeclaPulsada"), GetParam().result);
    EXPECT_EQ(estado(), GetParam().estado);
}

INSTANTIATE_TEST_SUITE_P(Keys, DialKey,
                         ::testing::Values(DialCase{"digit", 5, 5, 3}, DialCase{"erase", 10, 10, 3},
                                           DialCase{"agenda", 11, 0xFF, 6}, DialCase{"paint", 12, 0xFF, 8},
                                           DialCase{"record", 13, 0xFF, 9}, DialCase{"call", 14, 14, 3},
                                           DialCase{"time_setting", 15, 0xFF, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextEntry, ADigitIsEchoedAtTheNextCellAndTimeSettingRestartsTheEcho) {
    fw.set_var8("padding", 16);
    reads({5, 7, 15});
    fw.call("muestraTeclaPulsada");
    fw.call("muestraTeclaPulsada");
    EXPECT_EQ(shows(16, 100, "57"), "");
    EXPECT_EQ(fw.var8("padding"), 32);
    fw.call("muestraTeclaPulsada");
    EXPECT_EQ(fw.var8("padding"), 16);
}

TEST_F(TextEntry, CogeNumeroGivesAnyCodeAndDrawsNothing) {
    reads({12});
    Picture before = frame();
    EXPECT_EQ(fw.call("cogeNumero"), 12u);
    EXPECT_EQ(difference(frame(), before), "");
}

TEST_F(TextEntry, TraduceKeepsSpacesAndLettersAndMapsTheRest) {
    for (uint32_t c = 0; c < 256; ++c) {
        uint32_t want = (c == ' ' || (c >= 'a' && c <= 'z')) ? c : c == 0xF1 ? 'n' : 'c';
        EXPECT_EQ(fw.call("traduce", {c}), want) << "byte " << c;
    }
}

struct ClockCase {
    uint8_t hour, min;
    const char* shown;
};

TEST_F(TextEntry, ClockAlwaysShowsTwoDigitsEachAndTheDateNone) {
    const uint32_t time = fw.sym("time");
    for (const ClockCase& c :
         {ClockCase{9, 5, "09:05"}, ClockCase{12, 29, "12:29"}, ClockCase{10, 0, "10:00"}, ClockCase{0, 30, "00:30"}}) {
        fw.board.write8(time + 1, c.min);
        fw.board.write8(time + 2, c.hour);
        fw.call("show_clock");
        EXPECT_EQ(shows(70, 205, c.shown), "") << c.shown;
    }
    fw.board.write8(time + 3, 12);
    fw.board.write8(time + 5, 6);
    fw.board.write8(time + 6, 13);
    fw.call("show_date");
    EXPECT_EQ(shows(55, 0, "12-6-13"), "");
}

}  // namespace
}  // namespace vboard::test
