// The GDB remote protocol's framing as pure functions.
#include <gtest/gtest.h>

#include "gdb_packet.h"

namespace vboard::gdb {
namespace {

TEST(GdbPacket, FrameEscapesEncodesRunsAndSums) {
    struct Case {
        std::string payload, framed;
    };
    const Case cases[] = {
        {"", "$#00"},
        {"OK", "$OK#9a"},
        {"S05", "$S05#b8"},
        // '$', '#', '}' and '*' are escaped as '}' and the byte xor 0x20.
        {"a$b",
         "$a}\x04"
         "b#44"},
        {"#}*", "$}\x03}]}\x0a#e1"},
        // Four or more of a byte: the byte, '*', 29 + the repeats.
        {"0000", "$0* #7a"},
        {"00000", "$0*!#7b"},
        // Repeats of 6 and 7 would give '#' and '$': 5 are encoded, the rest literal.
        {"0000000", "$0*\"0#ac"},
        {"00000000", "$0*\"00#dc"},
        {std::string(98, 'x'), "$x*~#20"},
        {std::string(99, 'x'), "$x*~x#98"},
        // An escape pair is never the start of a run.
        {"$\x04\x04\x04\x04", "$}\x04\x04* #cf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frame(c.payload), c.framed) << c.payload;
        // What the board frames, it reads back.
        PacketReader r;
        r.feed(frame(c.payload));
        auto e = r.next();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, PacketReader::Kind::Packet);
        EXPECT_EQ(e->payload, c.payload);
    }
}

TEST(GdbPacket, ReaderSplitsAcksInterruptsPacketsAndBadSums) {
    using K = PacketReader::Kind;
    struct Case {
        std::string bytes;
        std::vector<std::pair<K, std::string>> events;
    };
    const Case cases[] = {
        {"+$g#67", {{K::Ack, ""}, {K::Packet, "g"}}},
        {"-\x03", {{K::Nack, ""}, {K::Interrupt, ""}}},
        {"$g#68", {{K::BadChecksum, ""}}},
        {"$g#zz$?#3f", {{K::BadChecksum, ""}, {K::Packet, "?"}}},
        {"noise$?#3f", {{K::Packet, "?"}}},
        {"$X0,1:}]#f9", {{K::Packet, "X0,1:}"}}},
        // A packet not yet complete waits for its last bytes.
        {"$m0,4#f", {}},
    };
    for (const Case& c : cases) {
        PacketReader r;
        r.feed(c.bytes);
        std::vector<std::pair<K, std::string>> got;
        while (auto e = r.next()) got.emplace_back(e->kind, e->payload);
        EXPECT_EQ(got, c.events) << c.bytes;
    }
    PacketReader pieces;
    for (char c : std::string("$m0,4#fd")) {
        EXPECT_FALSE(pieces.next());
        pieces.feed(std::string(1, c));
    }
    auto e = pieces.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->payload, "m0,4");
}

TEST(GdbPacket, HexHelpers) {
    EXPECT_EQ(to_hex("\x01\xAB"), "01ab");
    EXPECT_EQ(hex32_le(0x0C101668), "6816100c");
    EXPECT_EQ(word_le(std::string("\x68\x16\x10\x0C", 4)), 0x0C101668u);
    std::string bytes;
    EXPECT_TRUE(from_hex("01aB", bytes));
    EXPECT_EQ(bytes, "\x01\xAB");
    EXPECT_FALSE(from_hex("123", bytes));
    EXPECT_FALSE(from_hex("zz", bytes));
    EXPECT_EQ(parse_hex("c101668"), 0x0C101668u);
    EXPECT_FALSE(parse_hex(""));
    EXPECT_FALSE(parse_hex("123456789"));
    EXPECT_FALSE(parse_hex("1g"));
}

}  // namespace
}  // namespace vboard::gdb
