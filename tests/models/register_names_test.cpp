// Every block's table of register names: each named register is one its
// model decodes, inside the block, named once.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "board.h"

namespace vboard {
namespace {

TEST(RegisterNames, EveryBlockNamesTheRegistersItDecodes) {
    Board board;
    std::vector<std::string> reports;
    board.reporter().set_sink([&](const std::string& line) { reports.push_back(line); });
    for (const Bus::Range& r : board.bus().ranges()) {
        std::span<const Register> table = r.device->registers();
        EXPECT_FALSE(table.empty()) << r.device->name();
        std::set<std::string> names;
        std::set<uint32_t> offsets;
        for (const Register& reg : table) {
            EXPECT_LT(reg.offset, r.size) << r.device->name() << " " << reg.name;
            EXPECT_TRUE(names.insert(reg.name).second) << r.device->name() << " names " << reg.name << " twice";
            EXPECT_TRUE(offsets.insert(reg.offset).second) << r.device->name() << " " << reg.name;
            board.bus().read(r.base + reg.offset, 4);
        }
    }
    for (const std::string& line : reports) EXPECT_EQ(line.find("unknown register"), std::string::npos) << line;
}

}  // namespace
}  // namespace vboard
