// Register blocks: what the base applies from a block's table, and every
// block of the board against its own table.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "board.h"

namespace vboard {
namespace {

constexpr Register kRows[] = {
    {0x00, "CTRL", 0x5, 0x0F},
    {0x04, "STAT", 0x80, 0, Access::ReadOnly},
    {0x08, "PEND", 0, 0xFF, Access::WriteOneToClear},
    {0x0C, "ERR", 0, 0, Access::ClearOnRead},
    {0x10, "CNT", 0x3, 0, Access::Observation},
    {0x14, "TX", 0, 0xFF, Access::WriteOnly},
};

class Block : public RegisterBlock {
public:
    explicit Block(Reporter& reporter) : RegisterBlock(reporter, kRows) {}
    const char* name() const override { return "BLK"; }
    void state(StateArchive& archive) override { registers_state(archive); }
    using RegisterBlock::reg;
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> writes;  // offset, old, value written

private:
    void on_write(uint32_t offset, uint32_t old, uint32_t value) override { writes.emplace_back(offset, old, value); }
};

class RegisterBlockBase : public ::testing::Test {
protected:
    Clock clock;
    Reporter reporter{clock};
    Block block{reporter};
    std::vector<std::string> reports;
    void SetUp() override {
        reporter.set_strict(true);
        reporter.set_sink([this](const std::string& l) { reports.push_back(l); });
    }
};

TEST_F(RegisterBlockBase, RowsGiveResetValuesWritableBitsAndKinds) {
    EXPECT_EQ(block.read(0x00, 4), 0x5u);
    EXPECT_EQ(block.read(0x04, 4), 0x80u);
    block.write(0x00, 0xFFFFFFF0, 4);
    EXPECT_EQ(block.read(0x00, 4), 0x0u) << "only the writable bits change";
    block.write(0x00, 0x3A, 4);
    EXPECT_EQ(block.read(0x00, 4), 0xAu);

    block.reg(0x08) = 0xF0;
    block.write(0x08, 0x30, 4);
    EXPECT_EQ(block.read(0x08, 4), 0xC0u) << "ones written clear";

    block.reg(0x0C) = 0x7;
    EXPECT_EQ(block.read(0x0C, 4), 0x7u);
    EXPECT_EQ(block.read(0x0C, 4), 0x0u) << "a read clears it";

    block.write(0x14, 0x1234, 4);
    using W = std::tuple<uint32_t, uint32_t, uint32_t>;
    EXPECT_EQ(block.writes,
              (std::vector<W>{{0x00, 0x5, 0xFFFFFFF0}, {0x00, 0x0, 0x3A}, {0x08, 0xF0, 0x30}, {0x14, 0, 0x1234}}));
    EXPECT_TRUE(reports.empty()) << reports.front();

    uint32_t values[] = {0xA, 0x80, 0xC0, 0x0, 0x3, 0x34};
    EXPECT_TRUE(std::ranges::equal(block.register_values(), values));
    block.reset();
    EXPECT_EQ(block.read(0x00, 4), 0x5u);
    EXPECT_EQ(block.read(0x08, 4), 0x0u);
    EXPECT_TRUE(block.read_changes_state(0x0C));
    EXPECT_FALSE(block.read_changes_state(0x00));
}

TEST_F(RegisterBlockBase, WrongAccessesAreReportedByNameAndChangeNothing) {
    block.write(0x04, 0x1, 4);
    block.write(0x0C, 0x1, 4);
    block.write(0x10, 0x0, 4);
    EXPECT_EQ(block.read(0x14, 4), 0u);
    block.read(0x18, 4);
    block.write(0x02, 0x1, 4);
    block.write(0x40, 0x1, 4);
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "vboard: [0.000000 s] guest error: BLK: write of 0x00000001 to read-only STAT",
                           "vboard: [0.000000 s] guest error: BLK: write of 0x00000001 to read-only ERR",
                           "vboard: [0.000000 s] guest error: BLK: read of write-only TX",
                           "vboard: [0.000000 s] guest error: BLK: read of unknown register at offset 0x00000018",
                           "vboard: [0.000000 s] guest error: BLK: write of 0x00000001 to unknown register at offset "
                           "0x00000002",
                           "vboard: [0.000000 s] guest error: BLK: write of 0x00000001 to unknown register at offset "
                           "0x00000040",
                       }));
    EXPECT_TRUE(block.writes.empty());
    EXPECT_EQ(block.read(0x04, 4), 0x80u);
    EXPECT_EQ(block.read(0x10, 4), 0x3u);
}

// Every block on the board's bus: its table names each register once, every
// row decodes, every other word in its range reports, and the read-only and
// write-only rows are reported by name.
TEST(RegisterBlocks, EveryBlockDecodesExactlyTheRowsOfItsTable) {
    Board board;
    board.reporter().set_strict(true);
    std::vector<std::string> reports;
    board.reporter().set_sink([&](const std::string& line) { reports.push_back(line); });
    // The reports of one access, one line each.
    auto reports_of = [&](auto access) {
        reports.clear();
        access();
        std::string all;
        for (const std::string& line : reports) all += line + "\n";
        return all;
    };
    auto has = [](const std::string& lines, const std::string& what) { return lines.find(what) != std::string::npos; };
    int blocks = 0;
    for (const Bus::Range& r : board.bus().ranges()) {
        std::span<const Register> table = r.device->registers();
        EXPECT_FALSE(table.empty()) << r.device->name();
        std::set<std::string> names;
        std::set<uint32_t> offsets;
        for (const Register& reg : table) {
            EXPECT_LT(reg.offset, r.size) << r.device->name() << " " << reg.name;
            EXPECT_TRUE(names.insert(reg.name).second) << r.device->name() << " names " << reg.name << " twice";
            EXPECT_TRUE(offsets.insert(reg.offset).second) << r.device->name() << " " << reg.name;
        }
        if (!dynamic_cast<const RegisterBlock*>(r.device)) continue;
        ++blocks;
        std::string block = r.device->name();
        for (const Register& reg : table) {
            uint32_t at = r.base + reg.offset;
            std::string read = reports_of([&] { board.bus().read(at, 4); });
            EXPECT_FALSE(has(read, "unknown register")) << read;
            if (reg.access == Access::WriteOnly) {
                EXPECT_TRUE(has(read, block + ": read of write-only " + reg.name)) << block << " " << reg.name;
            }
            if (reg.access == Access::ReadOnly || reg.access == Access::ClearOnRead) {
                std::string write = reports_of([&] { board.bus().write(at, 0, 4); });
                EXPECT_TRUE(has(write, block + ": write of 0x00000000 to read-only " + reg.name)) << write;
            }
            if (reg.access == Access::Observation) {
                std::string write = reports_of([&] { board.bus().write(at, 0, 4); });
                EXPECT_EQ(write, "") << block << " " << reg.name;
            }
        }
        for (uint32_t offset = 0; offset < r.size; offset += 4) {
            if (offsets.count(offset)) continue;
            uint32_t at = r.base + offset;
            std::string read = reports_of([&] { board.bus().read(at, 4); });
            EXPECT_TRUE(has(read, block + ": read of unknown register at offset " + hex32(offset))) << block << read;
            std::string write = reports_of([&] { board.bus().write(at, 0, 4); });
            EXPECT_TRUE(has(write, block + ": write of 0x00000000 to unknown register at offset " + hex32(offset)))
                << block << write;
        }
    }
    EXPECT_GT(blocks, 0);
}

}  // namespace
}  // namespace vboard
