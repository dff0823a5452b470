// The contact agenda on the real image: the EEPROM image as the menu finds it
// and leaves it, browsing, adding, formatting and calling, with the keypad's
// reads answered from a list.
#include <array>
#include <vector>

#include "phone_fixture.h"

namespace vboard::test {
namespace {

// Runs the firmware's contact agenda against prepared EEPROM contents and checks the screen, the
// stored bytes and the dialled digits that result. A test usually stores an image, enters the
// agenda with a list of key codes and examines the state after it returns, so the list must end
// with a key that leaves, such as 10, or 14 with a contact shown. Transfers in both directions go
// through one scratch area in the board's memory, which each store or load overwrites. The by-hand
// tests use timed presses on the keypad instead of the list.
constexpr uint32_t kImage = Firmware::kScratch + 0x8000;  // 512 bytes for the EEPROM's transfers

// One 32-byte record before encoding. Neither length is checked by store: the name has 16 bytes,
// and the number is written as characters from byte 16 on.
struct Contact {
    std::string name;
    std::string number;
};

class Agenda : public Phone {
protected:
    void SetUp() override {
        Phone::SetUp();
        script_keypad();
    }
    // Writes an image holding `contacts` into the EEPROM, the rest erased.
    void store(const std::vector<Contact>& contacts) {
        std::vector<uint8_t> image(512, 0xFF);
        for (size_t k = 0; k < contacts.size(); ++k) {
            // Zeroing the whole name area first pads short names with zeros; bytes 25 to 31 after
            // a nine-digit number stay 0xFF.
            std::fill_n(image.begin() + 32 * k, 16, 0);
            std::copy(contacts[k].name.begin(), contacts[k].name.end(), image.begin() + 32 * k);
            std::copy(contacts[k].number.begin(), contacts[k].number.end(), image.begin() + 32 * k + 16);
        }
        // Byte 496 holds the number of contacts and byte 497 the offset just past the last record:
        // three contacts give 3 and 96. The offset is one byte, so eight contacts would wrap it to
        // 0.
        image[496] = static_cast<uint8_t>(contacts.size());
        image[497] = static_cast<uint8_t>(32 * contacts.size());
        store(image);
    }
    void store(const std::vector<uint8_t>& image) {
        fw.write_bytes(kImage, image);
        fw.call("at24c04_store", {kImage});
    }
    // Reads the chip back through the firmware's own load routine, replacing whatever image was
    // last placed at kImage.
    std::vector<uint8_t> eeprom() {
        fw.call("at24c04_load", {kImage});
        return fw.read_bytes(kImage, 512);
    }
    // The agenda entered with `keys` to come from the keypad, and run to
    // its return.
    void menu(std::vector<uint8_t> keys) {
        open_menu(std::move(keys));
        finish_menu();
    }
    // The agenda entered, left running on the board.
    void open_menu(std::vector<uint8_t> keys) {
        reads(std::move(keys));
        // The menu function is called directly here, so the state is set by hand; the tests then
        // check what it becomes on leaving, 0 after key 10 and 2 after a call.
        fw.set_var8("estado", 6);
        fw.board.begin_call(fw.sym("muestraMenuAgenda"));
    }
    // Runs the agenda entered by open_menu until it returns, within
    // `timeout`, also after a run_to of the test's own.
    void finish_menu(Cycles timeout = from_ms(60'000)) {
        const bool returned = fw.board.run_call(timeout);
        // The call is ended before the assertion, so a timeout does not leave it open on the
        // board.
        const uint32_t result = fw.board.end_call();
        ASSERT_TRUE(returned) << "the agenda did not return in time";
        EXPECT_EQ(result, 0u);
    }
    uint8_t shown_index() { return fw.board.read8(local("i")); }
    // The contact's screen: its number above the bar, then name and digits.
    std::string contact_on_screen(int number, const std::string& name, const std::string& digits) {
        // The expected picture starts as a copy of the actual one, so only pixels covered by the
        // drawing below can differ. An empty result means a match.
        Picture got = frame(), want = got;
        draw_x2(want, 50, 40, "CONTACTO " + std::to_string(number));
        paint(want, {65, 66, 239, 70, 15});
        draw_x2(want, 16, 86, name);
        draw_x2(want, 16, 122, digits);
        return difference(got, want);
    }
    // A record's name area and number as the agenda writes them.
    static std::string record(const std::string& name, const std::string& number) {
        // The name must not exceed 16 characters, or the unsigned subtraction wraps. "ana" gets 13
        // zeros, and with nine digits the record is 25 bytes long.
        return name + std::string(16 - name.size(), '\0') + number;
    }
    // Key 1 starts the entry and 15 ends the number, which may have fewer than nine digits. The
    // digits follow the name directly, so name_reads has to supply the keys that finish the name.
    static std::vector<uint8_t> adding(const std::string& name, const std::vector<uint8_t>& digits) {
        std::vector<uint8_t> r = {1};
        std::vector<uint8_t> typed = name_reads(name);
        r.insert(r.end(), typed.begin(), typed.end());
        r.insert(r.end(), digits.begin(), digits.end());
        r.push_back(15);
        return r;
    }
    static std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    const std::vector<Contact> three = {{"ana", "612345678"}, {"bruno", "698765432"}, {"carla", "911222333"}};
};

TEST_F(Agenda, AnErasedChipIsFormattedOnEntryAndShowsNoContacts) {
    menu({kTimedOut, 10});
    std::vector<uint8_t> image = eeprom();
    EXPECT_EQ(image[496], 0);
    EXPECT_EQ(image[497], 0);
    // Of 512 bytes only the two at 496 and 497 change from 0xFF, which leaves 510.
    EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF), 510) << "the rest left as found";
    EXPECT_EQ(shows(16, 50, "NO HAY CONTACTOS"), "");
    EXPECT_EQ(shows(25, 205, "+"), "");
    EXPECT_EQ(shows(305, 205, "<"), "");
    EXPECT_EQ(estado(), 0);
}

struct BrowseCase {
    const char* name;
    std::vector<uint8_t> keys;
    uint8_t index;
    // GoogleTest uses this to print the case's name in failures instead of its raw bytes.
    friend void PrintTo(const BrowseCase& c, std::ostream* os) { *os << c.name; }
};

class Browsing : public Agenda, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(Browsing, TwoAndEightWrapAround) {
    store(three);
    menu(cat(GetParam().keys, {10}));
    const uint8_t i = GetParam().index;
    EXPECT_EQ(shown_index(), i);
    // The index counts from 0 and the screen from 1.
    EXPECT_EQ(contact_on_screen(i + 1, three[i].name, three[i].number), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, Browsing,
                         ::testing::Values(BrowseCase{"next", {2}, 1}, BrowseCase{"next_to_the_third", {2, 2}, 2},
                                           BrowseCase{"next_from_the_third_is_the_first", {2, 2, 2}, 0},
                                           BrowseCase{"previous_from_the_first_is_the_third", {8}, 2},
                                           BrowseCase{"previous", {8, 8}, 1},
                                           BrowseCase{"any_other_key_redraws", {7}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Agenda, WithNoContactsBrowsingStaysAtTheFirstAndDrawsNoContact) {
    // The type is spelled out because a bare {} would fit both overloads of store.
    store(std::vector<Contact>{});
    menu({2, 8, 2, 10});
    EXPECT_EQ(shown_index(), 0);
    EXPECT_EQ(shows(16, 50, "NO HAY CONTACTOS"), "");
}

TEST_F(Agenda, ARecordWithAZeroInItsNumberIsNotShown) {
    // The second and third records are all zero bytes while the count claims three. The zero meant
    // here is the byte 0, not the character '0', which is an ordinary digit in a number.
    std::vector<uint8_t> image(512, 0);
    const std::string first = record("ana", "612345678");
    std::copy(first.begin(), first.end(), image.begin());
    image[496] = 3;
    image[497] = 96;
    store(image);
    // Key 7 redraws the first contact; key 2 then moves the index to 1 but draws nothing over it.
    menu({7, 2, 10});
    EXPECT_EQ(shown_index(), 1);
    EXPECT_EQ(contact_on_screen(1, "ana", "612345678"), "") << "the first contact stays on screen";
}

TEST_F(Agenda, AddingStoresTheNameTranslatedAndTheNumberAsDigits) {
    store(std::vector<Contact>{});
    // The literal is split because the "a" would otherwise be read as another hexadecimal digit of
    // the \xF1 escape.
    menu(cat(adding("pe\xF1"
                    "a",
                    {6, 1, 2}),
             {10}));
    std::vector<uint8_t> image = eeprom();
    EXPECT_EQ(std::string(image.begin(), image.begin() + 25), record("pena", "612000000"))
        << "ñ as n; untyped digits 0";
    EXPECT_EQ(image[496], 1);
    EXPECT_EQ(image[497], 32);
    EXPECT_EQ(contact_on_screen(1, "pena", "612000000"), "");
}

TEST_F(Agenda, ALongNameIsCutToSixteenLetters) {
    store(std::vector<Contact>{});
    const std::string name = "abcdefghijklmnopqr";
    menu(cat(adding(name, {9, 8, 7, 6, 5, 4, 3, 2, 1}), {10}));
    std::vector<uint8_t> image = eeprom();
    // Sixteen letters fill the name area with no zero after them, so the number follows
    // immediately at byte 16.
    EXPECT_EQ(std::string(image.begin(), image.begin() + 25), name.substr(0, 16) + "987654321");
    EXPECT_EQ(contact_on_screen(1, name.substr(0, 16), "987654321"), "");
}

TEST_F(Agenda, AnEmptyNameOrAnAllZeroNumberStartsTheEntryAgain) {
    store(std::vector<Contact>{});
    // Only the first attempt begins with the add key: each refused entry restarts by itself, so
    // the later ones go straight to the name.
    std::vector<uint8_t> keys = {1, 15, 15, 15, 1, 2, 15};  // no name
    keys = cat(keys, cat(name_reads(" "), {4, 15}));        // a single space
    keys = cat(keys, cat(name_reads("jo"), {0, 0, 15}));    // nine zeros
    keys = cat(keys, cat(name_reads("jo"), {5, 15, 10}));
    menu(keys);
    std::vector<uint8_t> image = eeprom();
    // A count of 1 shows that none of the refused entries was stored.
    EXPECT_EQ(image[496], 1);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 25), record("jo", "500000000"));
}

TEST_F(Agenda, AFullAgendaRefusesAnotherContact) {
    std::vector<Contact> six(6, Contact{"ana", "612345678"});
    store(six);
    const std::vector<uint8_t> before = eeprom();
    open_menu({1, 10});
    // Stops at the delay, while the refusal is still on the screen; once the menu goes on, the
    // message could no longer be checked.
    ASSERT_TRUE(fw.board.run_to(fw.sym("timer3_delay_ms"), from_ms(5000)));
    EXPECT_EQ(shows(16, 50, "NO PUEDES AGREGAR!"), "");
    EXPECT_EQ(shows(34, 86, "AGENDA LLENA"), "");
    // A failed ASSERT inside a helper only leaves the helper, so this wrapper is needed to end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(finish_menu(from_ms(5000)));
    EXPECT_EQ(eeprom(), before);
    EXPECT_EQ(fw.board.read8(local("contactos")), 6);
}

TEST_F(Agenda, TheCallKeyCopiesTheShownContactsDigitsAndCalls) {
    store(three);
    menu({2, 14});
    EXPECT_EQ(estado(), 2);
    // Key 2 selects the second contact, "698765432"; its characters are dialled as the values 6,
    // 9, 8 and so on.
    EXPECT_EQ(dialled(), (std::array<uint8_t, 9>{6, 9, 8, 7, 6, 5, 4, 3, 2}));
}

// With nobody to call the key does nothing rather than calling whatever the
// first record's bytes hold.
TEST_F(Agenda, TheCallKeyWithNoContactsIsIgnored) {
    store(std::vector<Contact>{});
    // The sevens are a marker: a copy from the erased record, whose bytes are 0xFF, would replace
    // them.
    fw.write_bytes(fw.sym("buffer"), std::vector<uint8_t>(9, 7));
    menu({14, 10});
    EXPECT_EQ(estado(), 0);
    EXPECT_EQ(fw.board.read8(fw.sym("buffer")), 7);
}

TEST_F(Agenda, FormattingForgetsTheContactsButKeepsTheirBytes) {
    store(three);
    menu({12, 10});
    std::vector<uint8_t> image = eeprom();
    EXPECT_EQ(image[496], 0);
    EXPECT_EQ(image[497], 0);
    // The second record starts at byte 32, so its name surviving shows that formatting resets the
    // bookkeeping bytes and leaves the records.
    EXPECT_EQ(std::string(image.begin() + 32, image.begin() + 37), "bruno");
    EXPECT_EQ(shows(16, 50, "NO HAY CONTACTOS"), "");
}

// After a format, a shorter name written over an earlier record must not run
// on into the earlier name's letters.
TEST_F(Agenda, AShorterNameOverAnEarlierRecordShowsAlone) {
    store(std::vector<Contact>{{"carolina", "612345678"}});
    menu(cat({12}, cat(adding("ana", {6, 0, 0, 1}), {10})));
    std::vector<uint8_t> image = eeprom();
    // The comparison covers all 16 name bytes, so any letter left of "carolina" after "ana" would
    // fail it.
    EXPECT_EQ(std::string(image.begin(), image.begin() + 25), record("ana", "600100000"));
    EXPECT_EQ(contact_on_screen(1, "ana ", "600100000"), "") << "a blank cell after the name";
}

// The agenda used by hand on the board's keypad: however long a key is held,
// one press is one step, in name entry and in browsing alike.
class ByHand : public Agenda, public ::testing::WithParamInterface<double> {
protected:
    // Skips Agenda's set-up on purpose: with script_keypad in force, the reads would come from the
    // list and not from the keys pressed.
    void SetUp() override { Phone::SetUp(); }
    void press(const std::string& keys) {
        for (char k : keys) tap(k, GetParam(), 400);
    }
};

TEST_P(ByHand, OnePressIsOneStep) {
    store({three[0], three[1]});
    idle();
    type("B");
    press("1");       // add
    press("1122FF");  // b, e
    press("911F");
    EXPECT_EQ(shown_index(), 0);
    std::vector<uint8_t> image = eeprom();
    // The new contact is the third, so its record starts at 2 * 32 = 64 and its 25 used bytes end
    // before 89.
    EXPECT_EQ(std::string(image.begin() + 64, image.begin() + 89), record("be", "911000000"));
    EXPECT_EQ(image[496], 3);
    press("22");
    EXPECT_EQ(shown_index(), 2);
    EXPECT_EQ(contact_on_screen(3, "be", "911000000"), "");
    press("8");
    EXPECT_EQ(shown_index(), 1);
    EXPECT_EQ(contact_on_screen(2, "bruno", "698765432"), "");
    press_for('E', GetParam());
    // Holding the call key must start one call, not one for each time the key is read.
    EXPECT_EQ(entries("reproducirLlamada", 400), 1);
    EXPECT_EQ(dialled(), (std::array<uint8_t, 9>{6, 9, 8, 7, 6, 5, 4, 3, 2}));
}

// The hold times are converted to int for the test names, because the decimal point of a double is
// not allowed there.
INSTANTIATE_TEST_SUITE_P(HoldMs, ByHand, ::testing::Values(20.0, 100.0, 300.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)); });

}  // namespace
}  // namespace vboard::test
