// Snapshots of the whole board running the phone: loaded into a fresh board,
// the run goes on as it went on from the moment it was taken; every part of
// the board is in it; a snapshot that does not fit is refused and the board
// stays as it was.
#include <algorithm>
#include <string>
#include <vector>

#include "firmware.h"
#include "screenshot.h"

namespace vboard::test {
namespace {

// Presses a key for 100 ms, then leaves the keypad alone 150 ms.
void tap(Firmware& fw, char key) {
    fw.board.keypad().press(Keypad::code_of(key));
    fw.board.run_for(from_ms(100));
    fw.board.keypad().release(Keypad::code_of(key));
    fw.board.run_for(from_ms(150));
}

// The phone ringing out a call: timers, DMA, IIS and the codec mid-sound,
// the RTC ticking, the keypad scanned.
void ringing(Firmware& fw) {
    fw.board.run_for(from_ms(4000));
    for (char key : std::string("612345678E")) tap(fw, key);
    fw.board.run_for(from_ms(1234));
}

TEST(Snapshot, ARunGoesOnFromItAsItWentOn) {
    Firmware first;
    ringing(first);
    std::vector<uint8_t> snapshot = first.board.save_state();

    Firmware second;
    second.board.load_state(snapshot);
    EXPECT_EQ(second.board.now(), first.board.now());
    // Loading and saving again gives the same bytes: every part loads all it saves.
    EXPECT_EQ(second.board.save_state(), snapshot);

    for (Firmware* fw : {&first, &second}) fw->board.run_for(from_ms(6000));
    EXPECT_EQ(second.board.console(), first.board.console());
    EXPECT_TRUE(panel_picture(second.board.panel()).pixels == panel_picture(first.board.panel()).pixels);
    EXPECT_EQ(second.board.cpu().instructions(), first.board.cpu().instructions());
    // Everything else the two boards hold.
    EXPECT_TRUE(second.board.save_state() == first.board.save_state());
}

// Every part the board registers has a section of its own, and every block
// on the bus is among the parts: none can be left out of a snapshot.
TEST(Snapshot, EveryPartAndEveryBlockIsInIt) {
    Firmware fw;
    fw.board.run_for(from_ms(100));
    const std::vector<Board::Part>& parts = fw.board.parts();
    for (const Bus::Range& r : fw.board.bus().ranges())
        EXPECT_TRUE(std::any_of(parts.begin(), parts.end(),
                                [&](const Board::Part& p) { return p.stateful == static_cast<Stateful*>(r.device); }))
            << r.device->name() << " is not saved";
    Firmware fresh;
    ASSERT_EQ(fresh.board.parts().size(), parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        StateWriter saved;
        parts[i].stateful->state(saved);
        StateReader reader(saved.data());
        fresh.board.parts()[i].stateful->state(reader);
        EXPECT_TRUE(reader.at_end()) << "part " << i << " loads less than it saves";
        StateWriter again;
        fresh.board.parts()[i].stateful->state(again);
        EXPECT_EQ(again.data(), saved.data()) << "part " << i;
    }
}

TEST(Snapshot, OneThatDoesNotFitIsRefusedAndTheBoardStaysAsItWas) {
    Firmware fw;
    fw.board.run_for(from_ms(500));
    const std::vector<uint8_t> good = fw.board.save_state();

    Firmware other_image;
    other_image.board.load(PROFILE_IMAGE);
    const std::vector<uint8_t> of_other = other_image.board.save_state();

    std::vector<uint8_t> version = good, garbled = good, longer = good;
    version[16] = 99;
    garbled[good.size() / 2] ^= 0x40;
    longer.push_back(0);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* why;
    } cases[] = {
        {"another image", of_other, "a snapshot of another image than"},
        {"another version", version, "format version 99"},
        {"truncated", {good.begin(), good.end() - 1}, "truncated"},
        {"only a header", {good.begin(), good.begin() + 48}, "truncated"},
        {"garbled", garbled, "garbled"},
        {"longer", longer, "garbled"},
        {"empty", {}, "not a snapshot"},
    };
    fw.board.run_for(from_ms(500));
    const std::vector<uint8_t> now = fw.board.save_state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            fw.board.load_state(c.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const StateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
        EXPECT_TRUE(fw.board.save_state() == now);
    }
}

}  // namespace
}  // namespace vboard::test
