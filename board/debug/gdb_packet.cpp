/*
 * Turns payloads into wire packets and wire bytes back into events, and has the hex helpers that
 * packet contents need. frame() escapes first, then encodes runs, then sums the result;
 * PacketReader::next() goes the other way and checks the sum over the bytes as sent before it
 * expands them. feed() only appends, so its caller should ask next() until it gives nothing.
 */
#include "gdb_packet.h"

#include <cassert>

namespace vboard::gdb {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

// Takes either case; -1 stands for any other character, and callers test for it before they
// combine digits.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool needs_escape(char c) { return c == '$' || c == '#' || c == '}' || c == '*'; }

}  // namespace

uint8_t checksum(const std::string& bytes) {
    unsigned sum = 0;
    for (char c : bytes) sum += static_cast<uint8_t>(c);
    return static_cast<uint8_t>(sum);
}

std::string frame(const std::string& payload) {
    std::string escaped;
    for (char c : payload) {
        if (needs_escape(c)) {
            escaped += '}';
            // The reader flips the same bit back: '#' (0x23) travels as '}' and 0x03.
            escaped += static_cast<char>(c ^ 0x20);
        } else {
            escaped += c;
        }
    }
    // A run: the byte, '*' and 29 + the repeats after it; the counts that
    // would give '#' or '$' (6, 7) are not used, nor any above 126 - 29.
    std::string body;
    for (size_t i = 0; i < escaped.size();) {
        char c = escaped[i];
        if (c == '}') {
            // An escape pair stays as it is.
            body += escaped.substr(i, 2);
            // Both bytes go at once, so the coded byte is never taken as the start of a run.
            i += 2;
            continue;
        }
        // At most 98 equal bytes: 97 repeats, which gives the count byte 126.
        size_t run = 1;
        while (i + run < escaped.size() && escaped[i + run] == c && run < 98) ++run;
        size_t repeats = run - 1;
        // Seven equal bytes have 6 repeats: five are encoded, with count byte 34, and the loop
        // takes up the seventh byte afresh.
        if (repeats == 6 || repeats == 7) repeats = 5;
        body += c;
        // Three repeats give count byte 32, a space, the lowest printable character.
        if (repeats >= 3) {
            body += '*';
            body += static_cast<char>(29 + repeats);
            i += repeats + 1;
        } else {
            ++i;
        }
    }
    char sum[3] = {kDigits[checksum(body) >> 4], kDigits[checksum(body) & 15], 0};
    return "$" + body + "#" + sum;
}

void PacketReader::feed(const std::string& bytes) { pending_ += bytes; }

std::optional<PacketReader::Event> PacketReader::next() {
    while (!pending_.empty()) {
        char c = pending_[0];
        // These count only at the front of the buffer; inside a packet the same bytes are part of
        // its body, which is consumed whole below.
        if (c == '+' || c == '-' || c == '\x03') {
            pending_.erase(0, 1);
            return Event{c == '+' ? Kind::Ack : c == '-' ? Kind::Nack : Kind::Interrupt, {}};
        }
        if (c != '$') {
            // Noise between packets is dropped.
            pending_.erase(0, 1);
            continue;
        }
        size_t hash = pending_.find('#');
        // Until both checksum digits are there, the packet stays in pending_ for a later feed().
        if (hash == std::string::npos || hash + 2 >= pending_.size()) return std::nullopt;
        std::string body = pending_.substr(1, hash - 1);
        int hi = hex_digit(pending_[hash + 1]), lo = hex_digit(pending_[hash + 2]);
        // Removed before the check, so a damaged packet is not read again.
        pending_.erase(0, hash + 3);
        if (hi < 0 || lo < 0 || checksum(body) != hi * 16 + lo) return Event{Kind::BadChecksum, {}};
        std::string payload;
        for (size_t i = 0; i < body.size(); ++i) {
            // A '}' or '*' with no byte after it, or a '*' with nothing to repeat, is taken as it
            // stands.
            if (body[i] == '}' && i + 1 < body.size()) {
                payload += static_cast<char>(body[++i] ^ 0x20);
            } else if (body[i] == '*' && !payload.empty() && i + 1 < body.size()) {
                // A '0', '*' and a space (32) add three to the '0' already there, giving 0000.
                int repeats = static_cast<uint8_t>(body[++i]) - 29;
                if (repeats > 0) payload.append(static_cast<size_t>(repeats), payload.back());
            } else {
                payload += body[i];
            }
        }
        return Event{Kind::Packet, payload};
    }
    return std::nullopt;
}

std::string to_hex(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        out += kDigits[static_cast<uint8_t>(c) >> 4];
        out += kDigits[static_cast<uint8_t>(c) & 15];
    }
    return out;
}

// 0x12345678 becomes 78563412.
std::string hex32_le(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
    return to_hex(bytes);
}

uint32_t word_le(const std::string& bytes) {
    assert(bytes.size() == 4);
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
    return v;
}

// `hex` and `bytes` must be different strings, as `bytes` is cleared before `hex` is decoded. On a
// bad digit it holds the part decoded so far.
bool from_hex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2) return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

std::optional<uint32_t> parse_hex(const std::string& text) {
    // Eight digits are exactly 32 bits, so v cannot overflow.
    if (text.empty() || text.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

// Gives one part more than there are separators, so the result is never empty: "a,,b" yields a, an
// empty part and b.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

}  // namespace vboard::gdb
