// The board's debugger accesses (read32, write32, read8, write8) at the edges
// of memory: an access that does not lie wholly in ROM or SDRAM goes to the
// bus, which reports it, however close to the top of the address space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board.h"

namespace vboard {
namespace {

class BoardAccess : public ::testing::Test {
protected:
    void SetUp() override {
        board.reporter().set_sink([this](const std::string& line) { reports.push_back(line); });
    }
    Board board;
    std::vector<std::string> reports;
};

TEST_F(BoardAccess, AccessesThatWrapPastTheTopOfTheAddressSpaceAreReported) {
    EXPECT_EQ(board.read32(0xFFFFFFFC), 0u);
    EXPECT_EQ(board.read8(0xFFFFFFFF), 0u);
    board.write32(0xFFFFFFFC, 0x12345678);
    board.write8(0xFFFFFFFF, 0x12);
    ASSERT_EQ(reports.size(), 4u);
    for (const std::string& r : reports) EXPECT_NE(r.find("0xFFFFFFF"), std::string::npos) << r;
}

TEST_F(BoardAccess, AWordAcrossTheEndOfSdramIsNotReadFromIt) {
    board.write8(0x0C7FFFFF, 0xAB);
    EXPECT_EQ(board.read8(0x0C7FFFFF), 0xAB);
    EXPECT_EQ(board.read32(0x0C7FFFFD), 0u);
    EXPECT_EQ(board.read32(0x00000FFE), 0u);
    EXPECT_EQ(reports.size(), 2u);
}

}  // namespace
}  // namespace vboard
