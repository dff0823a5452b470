// The IIC bus steps and the AT24C04 driver on the real image: what reaches
// the bus, what the chip ends up holding, and the waits after each STOP.
#include "firmware.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "eeprom_file.h"

namespace vboard::test {
namespace {

constexpr uint32_t IICCON = 0x01D60000, IICSTAT = 0x01D60004;

// Listens on the bus beside the EEPROM, acknowledging nothing and driving
// nothing, and writes down the conditions and bytes with their times.
class BusSpy : public IicTarget {
public:
    struct Seen {
        char what;  // S start, A address, W written, R read (ack: the master's), P stop
        uint8_t byte;
        bool ack;
        Cycles at;
    };
    explicit BusSpy(const Clock& clock) : clock_(clock) {}
    void start() override { seen.push_back({'S', 0, false, clock_.now()}); }
    bool address(uint8_t b) override {
        seen.push_back({'A', b, false, clock_.now()});
        return false;
    }
    bool write(uint8_t b) override {
        seen.push_back({'W', b, false, clock_.now()});
        return false;
    }
    uint8_t read(bool master_acks) override {
        seen.push_back({'R', 0, master_acks, clock_.now()});
        return 0xFF;
    }
    void stop() override { seen.push_back({'P', 0, false, clock_.now()}); }

    // The device and word address of every addressed write: "A0:F0 A2:00".
    std::string addresses() const {
        std::string out;
        char buf[16];
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i].what != 'A') continue;
            bool word = !(seen[i].byte & 1) && i + 1 < seen.size() && seen[i + 1].what == 'W';
            std::snprintf(buf, sizeof buf, word ? "%02X:%02X " : "%02X ", seen[i].byte, word ? seen[i + 1].byte : 0);
            out += buf;
        }
        if (!out.empty()) out.pop_back();
        return out;
    }
    std::vector<Seen> seen;

private:
    const Clock& clock_;
};

class Storage : public ::testing::Test {
protected:
    void SetUp() override {
        fw.boot();
        fw.board.iic().attach(spy);
    }
    std::vector<uint8_t> chip() {
        auto c = fw.board.eeprom().content();
        return {c.begin(), c.end()};
    }
    std::vector<uint8_t> load() {
        fw.write_bytes(kIn, std::vector<uint8_t>(512, 0x5A));
        fw.call("at24c04_load", {kIn});
        return fw.read_bytes(kIn, 512);
    }

    static constexpr uint32_t kOut = Firmware::kScratch, kIn = Firmware::kScratch + 0x1000;
    Firmware fw;
    BusSpy spy{fw.board.clock()};
};

TEST_F(Storage, InitLeavesTheControllerIdleInSlaveReceive) {
    EXPECT_EQ(fw.board.read32(IICCON), 0xAFu);
    EXPECT_EQ(fw.board.read32(IICSTAT), 0x10u) << "slave receive, output enabled, bus free";
}

TEST_F(Storage, StoreThenLoadGivesTheSame512Bytes) {
    std::vector<uint8_t> image(512);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 3);
    fw.write_bytes(kOut, image);
    fw.call("at24c04_store", {kOut});
    EXPECT_EQ(chip(), image);
    std::vector<uint8_t> back = load();
    EXPECT_EQ(back, image);
    EXPECT_EQ(back[255], image[255]);
    EXPECT_EQ(back[256], image[256]) << "the sequential read runs from block 0 into block 1";
}

TEST_F(Storage, StoreWritesThePagesInOrderWithTheirBlockAndWordAddress) {
    fw.write_bytes(kOut, std::vector<uint8_t>(512, 0x11));
    fw.call("at24c04_store", {kOut});
    std::string expected;
    for (int p = 0; p < 32; ++p) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s%02X:%02X", p ? " " : "", p < 16 ? 0xA0 : 0xA2, (p * 16) & 0xFF);
        expected += buf;
    }
    EXPECT_EQ(spy.addresses(), expected);
    std::string pages = spy.addresses();
    EXPECT_NE(pages.find("A0:F0 A2:00"), std::string::npos) << "page 15, then page 16 in block 1";
    // START, device, word, sixteen bytes, STOP per page.
    EXPECT_EQ(spy.seen.size(), 32u * 20);
}

TEST_F(Storage, ByteReadOf0x1F0AddressesBlock1ThenReadsOneByteWithoutAck) {
    std::vector<uint8_t> image(512, 0);
    image[0x1F0] = 0xC3;
    fw.board.eeprom().set_content(std::span<const uint8_t, 512>(image.data(), 512));
    fw.board.write8(kIn, 0);
    fw.call("at24c04_byteRead", {0x1F0, kIn});
    EXPECT_EQ(fw.board.read8(kIn), 0xC3);
    EXPECT_EQ(spy.addresses(), "A2:F0 A3");
    std::string kinds;
    for (const auto& s : spy.seen) kinds += s.what;
    EXPECT_EQ(kinds, "SAWSARP") << "a repeated START between the address and the read";
    EXPECT_FALSE(spy.seen[5].ack) << "the only byte read is answered with no ACK";
}

TEST_F(Storage, ByteWriteChangesOneByte) {
    fw.call("at24c04_bytewrite", {0x100, 0x42});
    std::vector<uint8_t> expected(512, 0xFF);
    expected[0x100] = 0x42;
    EXPECT_EQ(chip(), expected);
    EXPECT_EQ(spy.addresses(), "A2:00");
}

TEST_F(Storage, ClearWritesZerosEverywhere) {
    fw.call("at24c04_clear");
    EXPECT_EQ(load(), std::vector<uint8_t>(512, 0));
}

TEST_F(Storage, LoadReads512BytesAckingAllButTheLast) {
    std::vector<uint8_t> image(512);
    std::iota(image.begin(), image.end(), 0);
    fw.board.eeprom().set_content(std::span<const uint8_t, 512>(image.data(), 512));
    EXPECT_EQ(load(), image);
    std::vector<bool> acks;
    for (const auto& s : spy.seen)
        if (s.what == 'R') acks.push_back(s.ack);
    ASSERT_EQ(acks.size(), 512u);
    EXPECT_EQ(std::count(acks.begin(), acks.end(), true), 511);
    EXPECT_FALSE(acks.back());
    EXPECT_EQ(spy.addresses(), "A0:00 A1");
}

// Each transfer ends with a STOP and 5 ms before the function returns: the
// chip's write cycle is over by then, and the next page is acknowledged.
TEST_F(Storage, FiveMillisecondsAfterEveryStop) {
    for (const char* function : {"at24c04_bytewrite", "at24c04_byteRead"}) {
        spy.seen.clear();
        Cycles before = fw.board.now();
        fw.call(function, {0x010, kIn});
        Cycles after = fw.board.now();
        ASSERT_FALSE(spy.seen.empty());
        ASSERT_EQ(spy.seen.back().what, 'P') << function;
        EXPECT_GE(after - spy.seen.back().at, from_us(4950)) << function << ": the calibrated 5 ms";
        EXPECT_LT(after - before, from_ms(6)) << function;
    }
    spy.seen.clear();
    fw.call("at24c04_store", {kOut});
    for (size_t i = 0; i + 1 < spy.seen.size(); ++i)
        if (spy.seen[i].what == 'P') {
            EXPECT_GE(spy.seen[i + 1].at - spy.seen[i].at, from_us(4950));
        }
}

TEST_F(Storage, ReceiveStopRestoresIicconAndFreesTheBus) {
    fw.call("iic_putByte_start", {0xA0});
    fw.call("iic_putByte", {0x00});
    fw.call("iic_getByte_start", {0xA1});
    EXPECT_EQ(fw.board.read32(IICSTAT) & 0xE0, 0xA0u) << "master receive, busy";
    fw.call("iic_getByte");
    fw.call("iic_getByte_stop", {1});
    EXPECT_EQ(fw.board.read32(IICCON), 0xAFu);
    EXPECT_EQ(fw.board.read32(IICSTAT) & 0x20, 0u) << "the STOP freed the bus";
    ASSERT_GE(spy.seen.size(), 2u);
    EXPECT_FALSE(spy.seen[spy.seen.size() - 2].ack);
}

TEST_F(Storage, OpenInstallsTheHandlerAndCloseRemovesIt) {
    constexpr uint32_t INTMSK = 0x01E0000C, kSlot = 0x0C7FFF34, kIic = 1u << 5, kGlobal = 1u << 26;
    uint32_t isr = fw.sym("ISR_TICK_dummy");
    fw.call("iic_open", {isr});
    EXPECT_EQ(fw.board.read32(kSlot), isr);
    EXPECT_EQ(fw.board.read32(INTMSK) & (kIic | kGlobal), 0u);
    fw.call("iic_close");
    EXPECT_EQ(fw.board.read32(kSlot), fw.sym("ISR_IIC_dummy"));
    EXPECT_EQ(fw.board.read32(INTMSK) & kIic, kIic);
}

// The 5 ms after each page's STOP cover the chip's longest write cycle: no
// page is sent while the chip is still writing (strict mode would report it).
TEST(StorageWriteCycle, StoreKeepsUpWithTheLongestCycle) {
    BoardConfig config{.cycles_per_instruction = 5, .strict = true, .eeprom_write_cycle = At24c04::kMaxWriteCycle};
    Firmware fw(config);
    fw.boot();
    std::vector<uint8_t> image(512);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i >> 4);
    fw.write_bytes(Firmware::kScratch, image);
    fw.call("at24c04_store", {Firmware::kScratch});
    auto content = fw.board.eeprom().content();
    for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(content[i], image[i]) << i;
}

// What the firmware stores is in the file once the call returns, and the
// next board, started from that file, loads it back.
TEST(StorageFile, StoredDataOutlivesTheBoard) {
    std::string file = ::testing::TempDir() + "storage_test_eeprom.bin";
    std::remove(file.c_str());
    std::vector<uint8_t> image(512);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(255 - i % 256 + i / 256);
    {
        BoardConfig config{.cycles_per_instruction = 5, .strict = true, .eeprom_file = file};
        Firmware fw(config);
        fw.boot();
        fw.write_bytes(Firmware::kScratch, image);
        fw.call("at24c04_store", {Firmware::kScratch});
    }
    BoardConfig config{.cycles_per_instruction = 5, .strict = true, .eeprom_content = read_eeprom_file(file, false)};
    std::remove(file.c_str());
    Firmware fw(config);
    fw.boot();
    fw.call("at24c04_load", {Firmware::kScratch});
    EXPECT_EQ(fw.read_bytes(Firmware::kScratch, 512), image);
}

TEST(StorageFile, AFailedSaveIsReportedAndTheRunGoesOn) {
    BoardConfig config{
        .cycles_per_instruction = 5, .strict = true, .eeprom_file = ::testing::TempDir() + "no-such-folder/eeprom.bin"};
    Firmware fw(config);
    fw.boot();
    fw.call("at24c04_bytewrite", {0x1FF, 0x24});
    EXPECT_TRUE(fw.expect_report(config.eeprom_file + ": cannot save the EEPROM"));
    EXPECT_EQ(fw.board.eeprom().content()[0x1FF], 0x24);
}

}  // namespace
}  // namespace vboard::test
