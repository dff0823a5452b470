// The CPU's exceptions and mode changes and the board's console tell every
// listener added; one dropped by its id hears no more, and the others go on.
#include <vector>

#include "firmware.h"

namespace vboard::test {
namespace {

struct Heard {
    std::string console;
    std::vector<Exception> exceptions;
    unsigned mode_changes = 0;
    size_t console_id = 0, exception_id = 0, mode_id = 0;

    void listen(Board& board) {
        console_id = board.on_console([this](uint8_t b) { console += static_cast<char>(b); });
        exception_id = board.cpu().on_exception([this](Exception e, uint32_t) { exceptions.push_back(e); });
        mode_id = board.cpu().on_mode_change([this](uint32_t) { ++mode_changes; });
    }
    void drop(Board& board) {
        board.drop_console_listener(console_id);
        board.cpu().drop_exception_listener(exception_id);
        board.cpu().drop_mode_listener(mode_id);
    }
    void clear() {
        console.clear();
        exceptions.clear();
        mode_changes = 0;
    }
};

// A SWI ends in the fatal-trap handler, which says so on the console.
void software_interrupt(Firmware& fw) {
    fw.board.write32(Firmware::kScratch, 0xEF000000);
    fw.board.cpu().set_pc(Firmware::kScratch);
    fw.board.run_for(from_ms(20));
}

TEST(Listeners, EachHearsUntilItIsDropped) {
    Firmware fw;
    fw.boot();
    Heard first, second;
    first.listen(fw.board);
    second.listen(fw.board);
    software_interrupt(fw);
    for (const Heard* h : {&first, &second}) {
        EXPECT_NE(h->console.find("Fatal error SWI"), std::string::npos) << h->console;
        EXPECT_EQ(h->exceptions, std::vector{Exception::Swi});
        EXPECT_GT(h->mode_changes, 0u);
    }
    EXPECT_EQ(second.mode_changes, first.mode_changes);

    first.drop(fw.board);
    first.clear();
    second.clear();
    software_interrupt(fw);
    EXPECT_EQ(first.console, "");
    EXPECT_EQ(first.exceptions, std::vector<Exception>{});
    EXPECT_EQ(first.mode_changes, 0u);
    EXPECT_NE(second.console.find("Fatal error SWI"), std::string::npos) << second.console;
    EXPECT_EQ(second.exceptions, std::vector{Exception::Swi});
    EXPECT_GT(second.mode_changes, 0u);
}

}  // namespace
}  // namespace vboard::test
