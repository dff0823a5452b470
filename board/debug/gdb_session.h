// One debugger's conversation with the target: each packet's payload in,
// the reply's payload out (none for a resume, whose reply is the stop reply
// when the target stops). Framing is gdb_packet's; sockets are the server's.
#pragma once

#include <optional>
#include <string>

#include "gdb_target.h"

namespace vboard::gdb {

class Session {
public:
    explicit Session(Target& target) : target_(target) {}

    // The reply to a packet, or none while the target runs on its account.
    std::optional<std::string> handle(const std::string& packet);
    // The stop reply GDB awaits after a resume or an interrupt.
    static std::string stop_reply(const Target::Stop& stop);
    // The target description GDB reads (r0..r15 and CPSR, in 'g' order).
    static const std::string& target_xml();

    // Set by D and k: the debugger is done and the connection may close.
    bool finished() const { return finished_; }
    // A new debugger begins.
    void restart() { finished_ = false; }

private:
    std::optional<std::string> resume(const std::string& args, bool step);
    std::string points(const std::string& packet, bool insert);
    std::string query(const std::string& packet);

    Target& target_;
    bool finished_ = false;
};

}  // namespace vboard::gdb
