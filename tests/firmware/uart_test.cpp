// The UART0 console driver on the real image.
#include "firmware.h"

namespace vboard::test {
namespace {

class Uart : public ::testing::Test {
protected:
    void SetUp() override {
        fw.boot();
        fw.take_console();
    }
    Firmware fw;
};

TEST_F(Uart, PutsSendsLineFeedAsLfCr) {
    fw.call("uart0_puts", {fw.put_string("a\nb")});
    EXPECT_EQ(fw.take_console(), "a\n\rb");
}

TEST_F(Uart, PrintfReturnsTheFormattedCountBeforeExpansion) {
    uint32_t n = fw.call("uart0_printf", {fw.put_string("%i\n"), 60});
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(fw.take_console(), "60\n\r");
}

TEST_F(Uart, PrintfTruncatesAt255Characters) {
    uint32_t n = fw.call("uart0_printf", {fw.put_string(std::string(300, 'x'))});
    EXPECT_EQ(n, 255u);
    EXPECT_EQ(fw.take_console(), std::string(255, 'x'));
}

struct GetsCase {
    const char* name;
    std::string typed;
    std::string echo;
    std::string stored;  // including the CR
    friend void PrintTo(const GetsCase& c, std::ostream* os) { *os << c.name; }
};

class UartGets : public Uart, public ::testing::WithParamInterface<GetsCase> {};

TEST_P(UartGets, EchoesEditsAndStores) {
    const GetsCase& c = GetParam();
    uint32_t buf = Firmware::kScratch + 0x1000;
    // Typed a byte a millisecond: a whole line sent back to back would overrun
    // the receiver during BS's three-byte echo, as on the board.
    fw.board.uart0().host_send(c.typed, from_ms(1));
    fw.call("uart0_gets", {buf});
    EXPECT_EQ(fw.take_console(), c.echo);
    EXPECT_EQ(fw.get_string(buf), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, UartGets,
                         ::testing::Values(GetsCase{"edit", "ab\bc\r", "ab\b \bc\n\r", "ac\r"},
                                           GetsCase{"empty", "\r", "\n\r", "\r"},
                                           GetsCase{"bs_on_empty_line", "\ba\r", "\b \ba\n\r", "a\r"},
                                           GetsCase{"lf_and_del_are_letters", "\n\x7f\r", "\n\x7f\n\r", "\n\x7f\r"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ScanfCase {
    const char* name;
    std::string typed;
    int32_t result;         // items assigned, or -1 when the line ends before the first
    int32_t first, second;  // as stored; 0x55555555 where nothing is
    friend void PrintTo(const ScanfCase& c, std::ostream* os) { *os << c.name; }
};

class UartScanf : public Uart, public ::testing::WithParamInterface<ScanfCase> {};

TEST_P(UartScanf, ReturnsTheItemsAssigned) {
    const ScanfCase& c = GetParam();
    uint32_t first = Firmware::kScratch + 0x1000, second = first + 4;
    fw.board.write32(first, 0x55555555);
    fw.board.write32(second, 0x55555555);
    fw.board.uart0().host_send(c.typed, from_ms(1));
    int32_t result = static_cast<int32_t>(fw.call("uart0_scanf", {fw.put_string("%d %d"), first, second}));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(static_cast<int32_t>(fw.board.read32(first)), c.first);
    EXPECT_EQ(static_cast<int32_t>(fw.board.read32(second)), c.second);
}

INSTANTIATE_TEST_SUITE_P(Cases, UartScanf,
                         ::testing::Values(ScanfCase{"both", "12 -7\r", 2, 12, -7},
                                           ScanfCase{"second_not_a_number", "5 x\r", 1, 5, 0x55555555},
                                           ScanfCase{"first_not_a_number", "x 5\r", 0, 0x55555555, 0x55555555},
                                           ScanfCase{"empty_line", "\r", -1, 0x55555555, 0x55555555}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Uart, GetsKeeps254CharactersAndDropsTheRest) {
    uint32_t buf = Firmware::kScratch + 0x1000;
    for (uint32_t i = 0; i < 300; i += 4) fw.board.write32(buf + i, 0x55555555);
    fw.board.uart0().host_send(std::string(260, 'q') + "\r");
    fw.call("uart0_gets", {buf});
    EXPECT_EQ(fw.get_string(buf), std::string(254, 'q') + "\r");
    EXPECT_EQ(fw.board.read8(buf + 256), 0x55) << "nothing written past 256 bytes";
    EXPECT_EQ(fw.take_console(), std::string(254, 'q') + "\n\r");
}

}  // namespace
}  // namespace vboard::test
