// The telephone's state machine on the real image, driven through the keypad
// and the clock as a person would: power-up, dialling, calling, hanging up,
// the keys that open the other modes, time setting and the tick.
#include <array>
#include <utility>
#include <vector>

#include "phone_fixture.h"

namespace vboard::test {
namespace {

constexpr uint32_t kTime = Firmware::kScratch + 0x1000;  // an rtc_time_t

class PhoneLife : public Phone {
protected:
    // sec, min, hour as the RTC holds them now.
    std::array<uint8_t, 3> clock() {
        fw.call("rtc_gettime", {kTime});
        return {fw.board.read8(kTime), fw.board.read8(kTime + 1), fw.board.read8(kTime + 2)};
    }
    bool home_screen() { return shows(16, 50, "Proyecto Orvo").empty(); }
};

TEST_F(PhoneLife, PowerUpDrawsHomePlaysTheStartUpSoundOnceThenKeepsTheClock) {
    ASSERT_TRUE(fw.board.run_to(fw.sym("sonidoInicial"), from_ms(150)));
    EXPECT_TRUE(home_screen()) << "drawn before the sound";
    ASSERT_TRUE(fw.board.run_to(fw.board.cpu().reg(14), from_ms(5000)));
    EXPECT_EQ(entries("sonidoInicial", 1000), 0) << "once";
    EXPECT_EQ(estado(), 4);
    EXPECT_TRUE(home_screen());
    EXPECT_EQ(shows(16, 82, "Ramiro Delcastell", 1), "");
    EXPECT_EQ(shows(16, 98, "Tadeo Bruno Velarmit", 1), "");
    EXPECT_EQ(shows(70, 205, "12:29"), "");
    EXPECT_EQ(shows(55, 0, "12-6-13"), "");
    expect_picture("phone_home");

    // Back to the home state after a call: no second start-up sound.
    type("123456789");
    press_for('E');
    EXPECT_EQ(entries("reproducirLlamada", 8000), 2);
    EXPECT_EQ(entries("sonidoInicial", 5000), 0);
    EXPECT_TRUE(home_screen());
    EXPECT_EQ(estado(), 4);
}

TEST_F(PhoneLife, NineDigitsAcrossTicksThenTheCallRingsTwiceAndPlaysTheMessage) {
    idle();
    type("6123");
    fw.board.run_for(from_ms(1500));  // ticks: the clock refresh, then dialling goes on
    EXPECT_EQ(estado(), 4);
    type("45678");
    const std::string digits = "612345678";
    for (int k = 0; k < 9; ++k) EXPECT_EQ(shows(16 + 8 * k, 100, digits.substr(k, 1)), "") << "digit " << k;
    EXPECT_EQ(fw.var8("num"), 9);

    type("9");  // a tenth digit is not taken
    EXPECT_TRUE(plain(2 * 88 - 19, 100, 2 * 88 - 4, 131)) << "no echo of the tenth digit";
    EXPECT_EQ(dialled(), (std::array<uint8_t, 9>{6, 1, 2, 3, 4, 5, 6, 7, 8}));

    press_for('E');
    EXPECT_EQ(entries("reproducirLlamada", 400), 1);
    EXPECT_EQ(shows(20, 100, "Llamando..."), "");
    for (int k = 0; k < 9; ++k) EXPECT_EQ(shows(20 + 8 * k, 150, digits.substr(k, 1)), "") << "digit " << k;
    EXPECT_EQ(entries("reproducirLlamada", 1500), 1) << "the second ring, a second later";
    EXPECT_EQ(entries("reproducirContestador", 1500), 1);
    EXPECT_EQ(fw.var8("flag"), 0);
    fw.board.run_for(from_ms(1000));
    EXPECT_TRUE(home_screen());
}

TEST_F(PhoneLife, EraseTakesBackTheNinthDigitAndTheNextDigitTakesItsPlace) {
    idle();
    type("123456789A");
    EXPECT_EQ(fw.var8("num"), 8);
    EXPECT_EQ(shows(80, 100, " "), "");
    type("0");
    EXPECT_EQ(shows(80, 100, "0"), "");
    EXPECT_EQ(dialled()[8], 0);
    EXPECT_EQ(fw.var8("num"), 9);
}

TEST_F(PhoneLife, EraseWithNothingDialledDoesNothingAndDiallingGoesOn) {
    idle();
    type("AA");
    EXPECT_EQ(fw.var8("num"), 0);
    EXPECT_EQ(fw.var8("padding"), 16);
    type("5");
    EXPECT_EQ(shows(16, 100, "5"), "");
    EXPECT_EQ(fw.var8("num"), 1);
    type("A5");
    EXPECT_EQ(shows(16, 100, "5"), "") << "the erased digit's cell is typed again";
    EXPECT_EQ(fw.var8("num"), 1);
}

// The call key counts as an entry but has no echo: erasing it must not move
// the echo column left of its first cell.
TEST_F(PhoneLife, ErasingAnEntryWithoutEchoKeepsTheEchoColumn) {
    idle();
    type("EA");
    EXPECT_EQ(fw.var8("num"), 0);
    EXPECT_EQ(fw.var8("padding"), 16);
    type("5");
    EXPECT_EQ(shows(16, 100, "5"), "");
}

TEST_F(PhoneLife, TheCallKeyBeforeNineEntriesCountsAsAnEntryWithoutEcho) {
    idle();
    type("12E");
    EXPECT_EQ(fw.var8("num"), 3);
    EXPECT_NE(estado(), 2) << "no call with fewer than nine entries";
    EXPECT_TRUE(plain(2 * 32 - 19, 100, 2 * 32 - 4, 131)) << "nothing echoed for the call key";
    type("345678");
    EXPECT_EQ(dialled(), (std::array<uint8_t, 9>{1, 2, 14, 3, 4, 5, 6, 7, 8}));
    press_for('E');
    EXPECT_EQ(entries("reproducirLlamada", 1000), 1);
    EXPECT_EQ(shows(36, 150, "13"), "") << "the entry 14 with its 4 overwritten by the next";
}

TEST_F(PhoneLife, HangingUpInTheSecondAfterARingShowsColgadoForThreeSeconds) {
    idle();
    type("123456789");
    press_for('E');
    ASSERT_EQ(entries("reproducirLlamada", 400), 1);
    press_for('E', 300);
    EXPECT_EQ(entries("suenaColgar", 1500), 1);
    EXPECT_EQ(entries("reproducirLlamada", 1000), 0) << "no second ring";
    EXPECT_EQ(shows(20, 100, "Colgado"), "") << "still, three seconds long";
    fw.board.run_for(from_ms(1500));
    EXPECT_TRUE(home_screen());
    EXPECT_EQ(fw.var8("flag"), 0);
    EXPECT_EQ(entries("reproducirContestador", 2000), 0);
}

struct ModeKey {
    const char* name;
    char key;
    bool from_clock;
    const char* entered;
    friend void PrintTo(const ModeKey& c, std::ostream* os) { *os << c.name; }
};

class ModeKeys : public PhoneLife, public ::testing::WithParamInterface<ModeKey> {};

TEST_P(ModeKeys, AsTheFirstKeyOpenTheirMode) {
    const ModeKey& c = GetParam();
    idle();
    // Right after a tick, so that the next one comes long after the key.
    ASSERT_TRUE(fw.board.run_to(fw.sym("tick"), from_ms(600)));
    fw.board.run_for(from_ms(1));
    if (!c.from_clock) fw.set_var8("estado", 0);  // back to the home screen, as after a call
    press_for(c.key, 300);
    EXPECT_EQ(entries(c.entered, 1000), 1);
}

// Paint mode begins with the touchscreen's calibration on its first visit.
INSTANTIATE_TEST_SUITE_P(Keys, ModeKeys,
                         ::testing::Values(ModeKey{"agenda_from_home", 'B', false, "muestraMenuAgenda"},
                                           ModeKey{"paint_from_home", 'C', false, "ts_calibrate"},
                                           ModeKey{"record_from_home", 'D', false, "grabarContestador"},
                                           ModeKey{"time_from_home", 'F', false, "muestraCambiaTiempo"},
                                           ModeKey{"agenda_from_clock", 'B', true, "muestraMenuAgenda"},
                                           ModeKey{"paint_from_clock", 'C', true, "ts_calibrate"},
                                           ModeKey{"record_from_clock", 'D', true, "grabarContestador"},
                                           ModeKey{"time_from_clock", 'F', true, "muestraCambiaTiempo"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TimeCase {
    const char* name;
    const char* keys;  // after F, which opens the dialogue
    std::array<uint8_t, 2> hour_min;
    bool set;
    friend void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }
};

class TimeSetting : public PhoneLife, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeSetting, SetsTheClockOrLeavesIt) {
    idle();
    type(std::string("F") + GetParam().keys);
    const auto now = clock();
    EXPECT_EQ(now[2], GetParam().hour_min[0]);
    EXPECT_EQ(now[1], GetParam().hour_min[1]);
    if (GetParam().set) {
        EXPECT_LE(now[0], 1) << "seconds from 0";
    }
    fw.board.run_for(from_ms(1000));
    EXPECT_TRUE(home_screen());
    EXPECT_EQ(shows(55, 0, "12-6-13"), "") << "the date kept";
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeSetting,
                         ::testing::Values(TimeCase{"two_keys_each_without_ok", "0945", {9, 45}, true},
                                           TimeCase{"ok_ok_is_midnight", "FF", {0, 0}, true},
                                           TimeCase{"one_key_and_ok_each", "1F3F", {1, 3}, true},
                                           TimeCase{"a_function_key_counts_its_code", "CFF", {12, 0}, true},
                                           TimeCase{"hour_25_is_refused", "2530", {12, 29}, false},
                                           TimeCase{"the_last_hour_and_minute", "2359", {23, 59}, true},
                                           TimeCase{"hour_24_is_refused", "2400", {12, 29}, false},
                                           TimeCase{"minute_60_is_refused", "0060", {12, 29}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each way back to the home state, as keys typed and the time then left to
// the phone.
struct WayHome {
    const char* name;
    std::vector<std::pair<const char*, double>> steps;
    friend void PrintTo(const WayHome& c, std::ostream* os) { *os << c.name; }
};

class DialAgain : public PhoneLife, public ::testing::WithParamInterface<WayHome> {};

TEST_P(DialAgain, TheNextNumberStartsAfreshAndCallsWhatWasTyped) {
    fw.return_at_once("ts_calibrate");
    script_touches();
    touches({{300, 20}, {50, 50}});  // paint mode: the exit field, then one more touch
    idle();
    for (const auto& [keys, ms] : GetParam().steps) {
        type(keys);
        fw.board.run_for(from_ms(ms));
    }
    ASSERT_TRUE(home_screen());

    const std::string digits = "987654321";
    type(digits);
    Picture got = frame(), want = got;
    paint(want, {0, 38, 319, 198, 0});
    draw_x2(want, 16, 100, digits);
    EXPECT_EQ(difference(got, want), "") << "the digits from the first cell on, alone in the middle area";
    press_for('E');
    EXPECT_EQ(entries("reproducirLlamada", 400), 1);
    EXPECT_EQ(dialled(), (std::array<uint8_t, 9>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    for (int k = 0; k < 9; ++k) EXPECT_EQ(shows(20 + 8 * k, 150, digits.substr(k, 1)), "") << "digit " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DialAgain,
    ::testing::Values(WayHome{"unanswered_call", {{"123456789E", 9500}}},
                      WayHome{"hung_up_call", {{"123456789E", 2200}, {"E", 4000}}},
                      WayHome{"leaving_the_agenda", {{"B", 600}, {"A", 500}}},
                      WayHome{"leaving_time_setting", {{"FFF", 500}}},
                      WayHome{"leaving_paint_mode", {{"C", 1500}}},
                      WayHome{"recording", {{"D", 3000}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhoneLife, TheDialogueShowsTheValuesAsTheyAreTyped) {
    idle();
    type("F1");
    EXPECT_EQ(shows(16, 50, "Hora: 1"), "");
    type("2");
    EXPECT_EQ(shows(16, 50, "Hora: 12"), "");
    EXPECT_EQ(shows(16, 86, "Minutos: "), "");
    type("4");
    EXPECT_EQ(shows(88, 86, "4"), "");
}

TEST_F(PhoneLife, EveryTickSendsTheLoopToTheClock) {
    idle();
    fw.set_var8("estado", 7);  // a code without a step
    fw.board.run_for(from_ms(600));
    EXPECT_EQ(estado(), 4);
}

// Key B asks for the agenda; a tick that falls due before the loop has
// dispatched on the request must not replace it with the clock refresh.
TEST_F(PhoneLife, ATickBetweenARequestAndTheDispatchDoesNotLoseTheRequest) {
    idle();
    press_for('B');
    ASSERT_TRUE(fw.board.run_to(fw.sym("pide_estado"), from_ms(500)));
    ASSERT_TRUE(fw.board.run_to(fw.board.cpu().reg(14), from_ms(10)));  // estado holds the request
    fw.board.clock().advance(from_ms(600));                             // a tick falls due here
    fw.board.clock().run_due();
    EXPECT_EQ(entries("muestraMenuAgenda", 500), 1);
}

}  // namespace
}  // namespace vboard::test
