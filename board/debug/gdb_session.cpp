/*
 * Interprets one unframed packet at a time and carries it out on the target. handle() picks the
 * command by the first character and returns the reply, or nothing when the CPU was let go or the
 * session was killed; the stop reply is then built later with stop_reply(). An empty reply tells
 * GDB that a packet is not supported, while E01 means it was understood but failed. After a detach
 * or kill finished_ is set, and the server closes the connection.
 */
#include "gdb_session.h"

#include "gdb_packet.h"

namespace vboard::gdb {
namespace {

const std::string kError = "E01";

// "ADDR,LEN" as hex numbers.
bool address_length(const std::string& text, uint32_t& address, uint32_t& length) {
    std::vector<std::string> parts = split(text, ',');
    if (parts.size() != 2) return false;
    auto a = parse_hex(parts[0]), n = parse_hex(parts[1]);
    if (!a || !n) return false;
    address = *a;
    length = *n;
    return true;
}

// Eight hex digits a register in number order, the layout 'G' takes back.
std::string registers(const Target& t) {
    std::string out;
    for (int n = 0; n < Target::kRegisters; ++n) out += hex32_le(t.reg(n));
    return out;
}

std::optional<uint32_t> le_word(const std::string& hex) {
    std::string bytes;
    // The length check ensures the four bytes word_le() asserts. 78563412 gives 0x12345678.
    if (hex.size() != 8 || !from_hex(hex, bytes)) return std::nullopt;
    return word_le(bytes);
}

}  // namespace

// Built on the first call and kept. GDB numbers the registers in the order listed, so r0 to r12
// are 0 to 12, then sp 13, lr 14, pc 15 and cpsr 16; the order must agree with the numbers
// Target::reg() takes.
const std::string& Session::target_xml() {
    static const std::string xml = [] {
        std::string x =
            "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
            "<architecture>armv4t</architecture>\n<feature name=\"org.gnu.gdb.arm.core\">\n";
        for (int n = 0; n <= 12; ++n)
            x += "<reg name=\"r" + std::to_string(n) + "\" bitsize=\"32\" type=\"uint32\"/>\n";
        x += "<reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n<reg name=\"lr\" bitsize=\"32\"/>\n"
             "<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n<reg name=\"cpsr\" bitsize=\"32\"/>\n"
             "</feature>\n</target>\n";
        return x;
    }();
    return xml;
}

// The start of the history goes before a watchpoint if a stop has both. Signal 5 from a write
// watchpoint at 0x03000010 gives "T05watch:03000010;". The address is written as a number, not in
// the byte order of registers.
std::string Session::stop_reply(const Target::Stop& stop) {
    char sig[3];
    std::snprintf(sig, sizeof sig, "%02x", stop.signal);
    if (stop.history_begins) return std::string("T") + sig + "replaylog:begin;";
    if (!stop.watch) return std::string("S") + sig;
    const char* kind = *stop.watch == Target::PointType::ReadWatch     ? "rwatch"
                       : *stop.watch == Target::PointType::AccessWatch ? "awatch"
                                                                       : "watch";
    char address[9];
    std::snprintf(address, sizeof address, "%08x", stop.watch_address);
    return std::string("T") + sig + kind + ":" + address + ";";
}

std::optional<std::string> Session::resume(const std::string& args, bool step) {
    if (!args.empty()) {
        auto pc = parse_hex(args);
        // A bad address is answered at once, with the pc unchanged and the CPU still halted.
        if (!pc) return kError;
        target_.set_reg(15, *pc);
    }
    target_.resume(step);
    return std::nullopt;
}

// "Z0,8000100,2" splits into type 0, address 0x8000100 and length 2. The type digit is cast
// straight to PointType, so that enum's values must stay those of the protocol.
std::string Session::points(const std::string& packet, bool insert) {
    std::vector<std::string> parts = split(packet.substr(1), ',');
    if (parts.size() < 3 || parts[0].size() != 1 || parts[0][0] < '0' || parts[0][0] > '4') return "";
    auto address = parse_hex(parts[1]);
    // Anything after ';' is dropped. split() gives at least one part, so [0] exists.
    auto length = parse_hex(split(parts[2], ';')[0]);
    if (!address || !length) return kError;
    auto type = static_cast<Target::PointType>(parts[0][0] - '0');
    bool ok = insert ? target_.insert_point(type, *address, *length) : target_.remove_point(type, *address, *length);
    return ok ? "OK" : kError;
}

std::string Session::query(const std::string& packet) {
    // PacketSize is in hex: 0x4000 is 16384 bytes. GDB appends its own features to the query,
    // hence the match on the prefix alone.
    if (packet.rfind("qSupported", 0) == 0) return "PacketSize=4000;qXfer:features:read+;vContSupported+;ReverseStep+;ReverseContinue+";
    if (packet == "qAttached") return "1";
    // The CPU is presented as a single thread with the id 1; "l" ends the list.
    if (packet == "qC") return "QC1";
    if (packet == "qfThreadInfo") return "m1";
    if (packet == "qsThreadInfo") return "l";
    const std::string features = "qXfer:features:read:target.xml:";
    if (packet.rfind(features, 0) == 0) {
        uint32_t offset = 0, length = 0;
        if (!address_length(packet.substr(features.size()), offset, length)) return kError;
        const std::string& xml = target_xml();
        // Also keeps substr() from throwing on an offset past the end.
        if (offset >= xml.size()) return "l";
        std::string part = xml.substr(offset, length);
        // 'm' says more follows, 'l' that this is the last part. A request for 0,100 gets 'm' and
        // the first 256 characters; GDB then asks from offset 0x100.
        return (offset + part.size() >= xml.size() ? "l" : "m") + part;
    }
    if (packet.rfind("qRcmd,", 0) == 0) {
        std::string command;
        if (!from_hex(packet.substr(6), command)) return kError;
        std::string out = target_.monitor(command);
        // A command without output needs "OK", since an empty reply would mean that monitor
        // commands are not supported.
        return out.empty() ? "OK" : to_hex(out);
    }
    return "";
}

std::optional<std::string> Session::handle(const std::string& packet) {
    if (packet.empty()) return "";
    const std::string args = packet.substr(1);
    switch (packet[0]) {
        case '?': return stop_reply(target_.last_stop());
        case 'q': return query(packet);
        // With one thread there is nothing to select and it is always alive.
        case 'H':
        case 'T': return "OK";
        case 'g': return registers(target_);
        case 'G': {
            // The exact length is checked first, so each slice below has its eight digits.
            if (args.size() != 8 * Target::kRegisters) return kError;
            for (int n = 0; n < Target::kRegisters; ++n) {
                auto v = le_word(args.substr(8 * static_cast<size_t>(n), 8));
                if (!v) return kError;
                target_.set_reg(n, *v);
            }
            return "OK";
        }
        case 'p': {
            auto n = parse_hex(args);
            // Register numbers are hex: "pf" reads the pc (15) and "p10" the cpsr (16).
            if (!n || *n >= Target::kRegisters) return kError;
            return hex32_le(target_.reg(static_cast<int>(*n)));
        }
        case 'P': {
            std::vector<std::string> parts = split(args, '=');
            if (parts.size() != 2) return kError;
            auto n = parse_hex(parts[0]);
            auto v = le_word(parts[1]);
            if (!n || !v || !target_.set_reg(static_cast<int>(*n), *v)) return kError;
            return "OK";
        }
        case 'm': {
            uint32_t address = 0, length = 0;
            std::string bytes;
            if (!address_length(args, address, length) || !target_.read_memory(address, length, bytes)) return kError;
            return to_hex(bytes);
        }
        case 'M':
        case 'X': {
            // The first ':' ends the address and length; binary data after it may contain more of
            // them.
            size_t colon = args.find(':');
            uint32_t address = 0, length = 0;
            if (colon == std::string::npos || !address_length(args.substr(0, colon), address, length)) return kError;
            std::string bytes = args.substr(colon + 1);
            if (packet[0] == 'M') {
                // from_hex() clears its output before it reads its input, so it needs a copy. 'X'
                // data is raw and was already unescaped by the packet reader.
                std::string hex = bytes;
                if (!from_hex(hex, bytes)) return kError;
            }
            // The data must be as long as announced, or nothing is written.
            if (bytes.size() != length || !target_.write_memory(address, bytes)) return kError;
            return "OK";
        }
        case 'Z':
        case 'z': return points(packet, packet[0] == 'Z');
        case 'b':
            if (args != "s" && args != "c") return "";
            // Like a forward resume, a reverse one is answered by a later stop reply.
            target_.reverse(args == "s");
            return std::nullopt;
        case 'c': return resume(args, false);
        case 's': return resume(args, true);
        case 'C':
        case 'S': {
            // The signal is the host's business; the address, if any, follows ';'.
            size_t semi = args.find(';');
            return resume(semi == std::string::npos ? "" : args.substr(semi + 1), packet[0] == 'S');
        }
        case 'v': {
            if (packet == "vCont?") return "vCont;c;C;s;S";
            if (packet.rfind("vCont;", 0) == 0) {
                // Only the first action's letter counts; thread ids and further actions are
                // ignored, so "vCont;s:1;c" is one step. A bare "vCont;" leaves 0 and ends in an
                // error.
                char action = packet.size() > 6 ? packet[6] : 0;
                if (action == 'c' || action == 'C') return resume("", false);
                if (action == 's' || action == 'S') return resume("", true);
                return kError;
            }
            return "";
        }
        case 'D':
            // The server's drop_client() detaches again after the reply, so Target::detach() must
            // bear a second call.
            target_.detach();
            finished_ = true;
            return "OK";
        case 'k':
            finished_ = true;
            target_.kill();
            return std::nullopt;
        default: return "";
    }
}

}  // namespace vboard::gdb
