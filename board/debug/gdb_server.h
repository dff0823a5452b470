// The GDB remote serial protocol on a TCP port of 127.0.0.1, one debugger
// at a time. Nothing it receives stops the board: a malformed packet gets an
// error reply, a bad checksum a '-', a dropped connection leaves the board
// running without breakpoints or watchpoints.
//
// Blocking (headless): while halted the board's run waits in the server.
// Otherwise a front end calls poll() between its run slices, and the board's
// run returns at once while halted, so a window stays responsive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gdb_packet.h"
#include "gdb_session.h"
#include "gdb_target.h"

namespace vboard::gdb {

class Server {
public:
    // Listens on `port` (0: any free one). `halted`: the CPU waits where it
    // is until a debugger attaches and lets it go. `history`: how the run's
    // past is kept while a debugger is attached. Throws UserError when the
    // port cannot be had.
    Server(Board& board, uint16_t port, bool halted, bool blocking, const History::Settings& history = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    uint16_t port() const { return port_; }
    // Handles what has arrived, waiting at most `timeout_ms` for something.
    void poll(int timeout_ms);
    bool halted() const { return target_.halted(); }
    bool connected() const { return client_ >= 0; }
    Target& target() { return target_; }

private:
    void accept_client();
    void refuse_client();
    void receive();
    void drop_client(const char* why);
    void send_packet(const std::string& payload);
    void send_raw(const std::string& bytes);

    Board& board_;
    Target target_;
    Session session_;
    PacketReader reader_;
    int listener_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;
    bool awaiting_stop_ = false;  // a resume's stop reply is owed
    std::string last_sent_;
};

}  // namespace vboard::gdb
