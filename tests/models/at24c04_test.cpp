// The AT24C04 as a bus master drives it, and its content file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "at24c04.h"
#include "clock.h"
#include "eeprom_file.h"
#include "elf_image.h"
#include "strict_reports.h"

namespace vboard {
namespace {

class Eeprom : public ::testing::Test {
protected:
    Clock clock;
    Reporter reporter{clock};
    At24c04 chip{reporter, clock};
    StrictReports reports{reporter};

    void advance(Cycles c) {
        clock.advance(c);
        clock.run_due();
    }
    // A write transfer: returns whether every byte was acknowledged.
    bool write(uint8_t device, uint8_t word, const std::vector<uint8_t>& data) {
        chip.start();
        bool acked = chip.address(device);
        acked = chip.write(word) && acked;
        for (uint8_t b : data) acked = chip.write(b) && acked;
        chip.stop();
        return acked;
    }
    // A read transfer from the address counter, the last byte without ACK.
    std::vector<uint8_t> read(uint8_t device, size_t n) {
        chip.start();
        EXPECT_TRUE(chip.address(device));
        std::vector<uint8_t> out;
        for (size_t i = 0; i < n; ++i) out.push_back(chip.read(i + 1 < n));
        chip.stop();
        return out;
    }
    // Sets the counter with a write of the address only, then reads on.
    std::vector<uint8_t> read_at(uint16_t address, size_t n) {
        chip.start();
        EXPECT_TRUE(chip.address(static_cast<uint8_t>(0xA0 | (address >> 8) << 1)));
        EXPECT_TRUE(chip.write(static_cast<uint8_t>(address)));
        return read(0xA1, n);
    }
    void fill_with_addresses() {
        std::array<uint8_t, 512> bytes;
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i ^ (i >> 8));
        chip.set_content(bytes);
    }
    static uint8_t at(uint16_t a) { return static_cast<uint8_t>(a ^ (a >> 8)); }
};

TEST_F(Eeprom, ErasedChipReadsFF) { EXPECT_EQ(read_at(0, 512), std::vector<uint8_t>(512, 0xFF)); }

TEST_F(Eeprom, AnswersOnlyItsOwnDeviceAddresses) {
    for (int byte = 0; byte < 256; ++byte) {
        chip.start();
        EXPECT_EQ(chip.address(static_cast<uint8_t>(byte)), (byte & 0xFC) == 0xA0) << byte;
        chip.stop();
    }
}

TEST_F(Eeprom, PageWriteWrapsWithinItsPageAndLandsWhenTheCycleEnds) {
    ASSERT_TRUE(write(0xA2, 0x1E, {1, 2, 3, 4}));
    EXPECT_TRUE(chip.writing());
    EXPECT_EQ(chip.content()[0x11E], 0xFF) << "not written before the cycle ends";
    advance(At24c04::kTypicalWriteCycle);
    EXPECT_FALSE(chip.writing());
    std::vector<uint8_t> expected(512, 0xFF);
    expected[0x11E] = 1;
    expected[0x11F] = 2;
    expected[0x110] = 3;
    expected[0x111] = 4;
    EXPECT_EQ(std::vector<uint8_t>(chip.content().begin(), chip.content().end()), expected);
    EXPECT_EQ(read(0xA1, 1), std::vector<uint8_t>{0xFF}) << "the counter went on within the page, to 0x112";
}

TEST_F(Eeprom, SeventeenBytesOverwriteTheFirst) {
    std::vector<uint8_t> data(17);
    std::iota(data.begin(), data.end(), 0x40);
    ASSERT_TRUE(write(0xA0, 0x20, data));
    advance(At24c04::kTypicalWriteCycle);
    std::vector<uint8_t> page(chip.content().begin() + 0x20, chip.content().begin() + 0x30);
    std::vector<uint8_t> expected(data.begin(), data.begin() + 16);
    expected[0] = 0x50;
    EXPECT_EQ(page, expected);
}

TEST_F(Eeprom, NoAnswerDuringTheWriteCycle) {
    ASSERT_TRUE(write(0xA0, 0x00, {0x11}));
    advance(At24c04::kTypicalWriteCycle - 1);
    EXPECT_FALSE(write(0xA0, 0x01, {0x22})) << "not acknowledged";
    reports.take("hardware rule: AT24C04: device address 0xA0 during its write cycle (0.000 ms left)");
    advance(1);
    EXPECT_EQ(chip.content()[0], 0x11) << "the cycle's page is written";
    EXPECT_EQ(chip.content()[1], 0xFF) << "what came during the cycle is lost";
    EXPECT_TRUE(write(0xA0, 0x01, {0x22}));
}

TEST_F(Eeprom, NoWriteCycleWithoutData) {
    chip.start();
    ASSERT_TRUE(chip.address(0xA0));
    ASSERT_TRUE(chip.write(0x10));
    chip.stop();
    EXPECT_FALSE(chip.writing());
}

TEST_F(Eeprom, RepeatedStartDropsTheLatchedBytes) {
    chip.start();
    chip.address(0xA0);
    chip.write(0x00);
    chip.write(0x99);
    chip.start();
    EXPECT_TRUE(chip.address(0xA1));
    chip.read(false);
    chip.stop();
    EXPECT_FALSE(chip.writing());
    EXPECT_EQ(chip.content()[0], 0xFF);
}

struct ReadCase {
    const char* name;
    uint16_t from;
    size_t count;
};

class EepromSequentialRead : public Eeprom, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(EepromSequentialRead, RunsOnThroughTheWholeChip) {
    fill_with_addresses();
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < GetParam().count; ++i)
        expected.push_back(at(static_cast<uint16_t>((GetParam().from + i) % 512)));
    EXPECT_EQ(read_at(GetParam().from, GetParam().count), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EepromSequentialRead,
                         ::testing::Values(ReadCase{"whole_chip", 0, 512}, ReadCase{"block_0_into_block_1", 0x0FE, 4},
                                           ReadCase{"end_back_to_start", 0x1FE, 4}, ReadCase{"in_block_1", 0x180, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Eeprom, CurrentAddressReadGoesOnAfterTheLastByte) {
    fill_with_addresses();
    read_at(0x0FF, 1);
    EXPECT_EQ(read(0xA1, 2), (std::vector<uint8_t>{at(0x100), at(0x101)}));
    EXPECT_EQ(read(0xA3, 1), std::vector<uint8_t>{at(0x102)}) << "P0 of a read is not used";
}

TEST_F(Eeprom, NoDataAfterTheMasterSaysNoAck) {
    fill_with_addresses();
    chip.start();
    chip.address(0xA1);
    chip.read(false);
    EXPECT_EQ(chip.read(true), 0xFF) << "the chip let go of SDA";
}

TEST_F(Eeprom, EveryWriteCycleHandsOnTheContent) {
    std::vector<std::vector<uint8_t>> saved;
    chip.on_written([&](std::span<const uint8_t, 512> b) { saved.emplace_back(b.begin(), b.end()); });
    write(0xA0, 0x00, {1});
    EXPECT_TRUE(saved.empty());
    advance(At24c04::kTypicalWriteCycle);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0][0], 1);
}

class EepromFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A parameterised test's name holds a '/': one folder all the same.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir = std::filesystem::temp_directory_path() / ("vboard-eeprom-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void put(const std::string& name, size_t size, char fill) {
        std::ofstream(dir / name, std::ios::binary) << std::string(size, fill);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string error_of(const std::function<void()>& f) {
        try {
            f();
        } catch (const UserError& e) {
            return e.what();
        }
        return "";
    }
    std::filesystem::path dir;
};

TEST_F(EepromFile, MissingIsErasedOnlyWhenAllowed) {
    EXPECT_EQ(read_eeprom_file(path("none.bin"), true), std::vector<uint8_t>(512, 0xFF));
    EXPECT_NE(error_of([&] { read_eeprom_file(path("none.bin"), false); }).find(path("none.bin")), std::string::npos);
}

TEST_F(EepromFile, RefusesAFileOfTheWrongSize) {
    put("short.bin", 511, 'x');
    EXPECT_EQ(error_of([&] { read_eeprom_file(path("short.bin"), true); }),
              path("short.bin") + ": the EEPROM image is 511 bytes, not 512");
    EXPECT_EQ(std::filesystem::file_size(dir / "short.bin"), 511u);
    EXPECT_EQ(error_of([&] { read_eeprom_file(dir.string(), true); }),
              dir.string() + ": cannot read the EEPROM image: not a file");
}

TEST_F(EepromFile, SaveReplacesTheFileWhole) {
    put("e.bin", 512, 'a');
    std::vector<uint8_t> bytes(512);
    std::iota(bytes.begin(), bytes.end(), 0);
    save_eeprom_file(path("e.bin"), bytes);
    EXPECT_EQ(read_eeprom_file(path("e.bin"), false), bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file left";
}

// A save that fails leaves the file it would have replaced as it was, and no
// temporary file beside it.
struct FailedSaveCase {
    const char* name;
    std::string folder, file;
    bool needs_permissions;  // a read-only folder does not stop root
};

class EepromFailedSave : public EepromFile, public ::testing::WithParamInterface<FailedSaveCase> {};

TEST_P(EepromFailedSave, LeavesTheOldFile) {
    const FailedSaveCase& c = GetParam();
    if (c.needs_permissions && ::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    std::filesystem::create_directories(dir / c.folder);
    put(c.folder + "/" + c.file, 512, 'a');
    std::filesystem::permissions(dir / c.folder,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::vector<uint8_t> bytes(512, 0);
    EXPECT_NE(error_of([&] { save_eeprom_file(path(c.folder + "/" + c.file), bytes); }).find("cannot save the EEPROM"),
              std::string::npos);
    std::filesystem::permissions(dir / c.folder, std::filesystem::perms::owner_all);
    EXPECT_EQ(read_eeprom_file(path(c.folder + "/" + c.file), false), std::vector<uint8_t>(512, 'a'));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / c.folder), {}), 1) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EepromFailedSave,
    ::testing::Values(FailedSaveCase{"read_only_folder", "ro", "e.bin", true},
                      // Its temporary file's name, 8 characters longer, is longer than a name may be.
                      FailedSaveCase{"no_name_for_the_temporary_file", "long", std::string(250, 'e'), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EepromFile, FailedRenameRemovesTheTemporaryFile) {
    std::filesystem::create_directories(dir / "busy.bin");  // rename cannot replace a folder
    std::vector<uint8_t> bytes(512, 0);
    EXPECT_NE(error_of([&] { save_eeprom_file(path("busy.bin"), bytes); }).find("cannot save the EEPROM"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "busy.bin"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "the temporary file removed";
}

struct WritableCase {
    const char* name;
    const char* file;
    bool create_folder;
    const char* error;  // nullptr: accepted
};

class EepromWritable : public EepromFile, public ::testing::WithParamInterface<WritableCase> {};

TEST_P(EepromWritable, ChecksTheFileAndItsFolder) {
    const WritableCase& c = GetParam();
    std::filesystem::create_directories(dir / "busy.bin");
    std::string error = error_of([&] { check_eeprom_file_writable(path(c.file), c.create_folder); });
    if (!c.error) {
        EXPECT_EQ(error, "");
        EXPECT_TRUE(std::filesystem::is_directory((dir / c.file).parent_path()));
        return;
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, EepromWritable,
                         ::testing::Values(WritableCase{"a_folder", "busy.bin", false, "not a file"},
                                           WritableCase{"no_folder", "no/e.bin", false, "no writable folder"},
                                           WritableCase{"folder_created", "new/deeper/e.bin", true, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vboard
