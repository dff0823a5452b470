// Snapshots of the whole board running the phone: loaded into a fresh board,
// the run goes on as it went on from the moment it was taken; every part of
// the board is in it; a snapshot that does not fit is refused and the board
// stays as it was.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "firmware.h"
#include "screenshot.h"
#include "script.h"

namespace vboard::test {
namespace {

// A call ringing out: timers, DMA, IIS and the codec mid-sound, the RTC
// ticking, the keypad scanned.
constexpr const char* kRinging =
    "wait 4s\ntap 6\nwait 150ms\ntap 1\nwait 150ms\ntap 2\nwait 150ms\ntap 3\nwait 150ms\ntap 4\nwait 150ms\n"
    "tap 5\nwait 150ms\ntap 6\nwait 150ms\ntap 7\nwait 150ms\ntap 8\nwait 300ms\ntap E\nwait 1234ms\n";
// A contact "a" stored in the agenda of an erased EEPROM, up to its OK: the
// IIC and the EEPROM then write the contact page by page.
constexpr const char* kStoring =
    "wait 4s\ntap B\nwait 500ms\ntap 1 for 20ms\nwait 500ms\ntap 1 for 20ms\nwait 2300ms\ntap F\nwait 500ms\n"
    "tap 6\nwait 150ms\ntap 0\nwait 150ms\ntap 0\nwait 150ms\ntap 1\nwait 150ms\ntap 1\nwait 150ms\n"
    "tap 2\nwait 150ms\ntap 2\nwait 150ms\ntap 3\nwait 150ms\ntap 3\nwait 150ms\ntap F\n";

TEST(Snapshot, ARunGoesOnFromItAsItWentOn) {
    const struct {
        const char* name;
        const char* script;
        bool in_write_cycle;  // taken while the EEPROM writes a page
    } cases[] = {{"a call ringing", kRinging, false}, {"a contact being stored", kStoring, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Firmware first;
        ASSERT_EQ(Script::parse(c.script, c.name).run(first.board, UINT64_MAX), Script::Result::Completed);
        if (c.in_write_cycle) {
            const Cycles give_up = first.board.now() + from_ms(2000);
            while (!first.board.eeprom().writing() && first.board.now() < give_up) first.board.run_for(from_us(50));
            ASSERT_TRUE(first.board.eeprom().writing());
        }
        std::vector<uint8_t> snapshot = first.board.save_state();

        Firmware second;
        second.board.load_state(snapshot);
        EXPECT_EQ(second.board.now(), first.board.now());
        // Loading and saving again gives the same bytes: every part loads all it saves.
        EXPECT_TRUE(second.board.save_state() == snapshot);

        for (Firmware* fw : {&first, &second}) fw->board.run_for(from_ms(3000));
        EXPECT_EQ(second.board.console(), first.board.console());
        EXPECT_TRUE(panel_picture(second.board.panel()).pixels == panel_picture(first.board.panel()).pixels);
        EXPECT_TRUE(std::ranges::equal(second.board.eeprom().content(), first.board.eeprom().content()));
        EXPECT_EQ(second.board.cpu().instructions(), first.board.cpu().instructions());
        // Everything else the two boards hold.
        EXPECT_TRUE(second.board.save_state() == first.board.save_state());
    }
}

// Snapshots every 37 ms through the call's ringing, wherever each stretch
// happens to end (the sound's DMA transfer mid-way, timers mid-count):
// each loaded into another board runs the next stretch into the next one.
TEST(Snapshot, FromAnyMomentTheNextStretchIsTheSame) {
    Firmware first;
    ASSERT_EQ(Script::parse(kRinging, "ringing").run(first.board, UINT64_MAX), Script::Result::Completed);
    std::vector<std::vector<uint8_t>> snapshots;
    for (int i = 0; i < 40; ++i) {
        snapshots.push_back(first.board.save_state());
        first.board.run_for(from_ms(37));
    }
    Firmware second;
    for (size_t i = 0; i + 1 < snapshots.size(); ++i) {
        second.board.load_state(snapshots[i]);
        second.board.run_for(from_ms(37));
        EXPECT_TRUE(second.board.save_state() == snapshots[i + 1]) << "the stretch after snapshot " << i;
    }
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

    std::vector<uint8_t> version = good, garbled = good, longer = good, misplaced = good;
    version[16] = 99;
    garbled[good.size() / 2] ^= 0x40;
    longer.push_back(0);
    // The board's own part renamed, with a checksum that fits: found only
    // once the parts before it (memory among them) are loaded.
    const std::string board = std::string("\5\0\0\0\0\0\0\0board", 13);
    auto name = std::search(misplaced.begin() + 48, misplaced.end(), board.begin(), board.end());
    ASSERT_NE(name, misplaced.end());
    name[8] = 'h';
    uint64_t checksum = 0xCBF29CE484222325;
    for (auto b = misplaced.begin() + 48; b != misplaced.end(); ++b) checksum = (checksum ^ *b) * 0x100000001B3;
    std::memcpy(misplaced.data() + 40, &checksum, 8);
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
        {"a part out of place", misplaced, "section \"hoard\" where \"board\" belongs"},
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
