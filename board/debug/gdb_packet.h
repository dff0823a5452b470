// The framing of the GDB remote serial protocol: "$payload#checksum", with
// '}' escapes for the bytes '$', '#', '}' and '*', run-length encoding in
// the board's replies, acknowledgements '+' and '-', and the interrupt byte
// 0x03 (Ctrl-C) that may come between packets. Pure functions, no sockets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vboard::gdb {

// The modulo-256 sum of the bytes, as two hex digits go on the wire.
uint8_t checksum(const std::string& bytes);

// A whole packet for `payload`: escaped, with runs of four or more of a
// byte encoded as byte '*' count, and its checksum.
std::string frame(const std::string& payload);

// Bytes from the debugger in, events out.
class PacketReader {
public:
    enum class Kind { Packet, BadChecksum, Interrupt, Ack, Nack };
    struct Event {
        Kind kind;
        std::string payload;  // a packet's, unescaped
    };
    // Takes bytes as they arrive, in pieces of any size.
    void feed(const std::string& bytes);
    // The next complete event, if any.
    std::optional<Event> next();

private:
    std::string pending_;
};

std::string to_hex(const std::string& bytes);
std::string hex32_le(uint32_t value);        // a register as GDB sends it: little-endian bytes
uint32_t word_le(const std::string& bytes);  // four bytes, little-endian, as one word
// False on anything but an even number of hex digits.
bool from_hex(const std::string& hex, std::string& bytes);
// A hex number of up to eight digits, the whole text.
std::optional<uint32_t> parse_hex(const std::string& text);
std::vector<std::string> split(const std::string& text, char separator);

}  // namespace vboard::gdb
