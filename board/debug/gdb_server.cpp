/*
 * Carries packets between one TCP connection and the session, which acts on the target. The
 * traffic is handled in poll(), which the target is also given as a callback: it reads requests,
 * takes or refuses a connection, then sends a stop reply that a resume still owes. client_ is -1
 * while nobody is attached. A failed send can reset it in the middle of a request, so the loops
 * test it again each round.
 */
#include "gdb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "elf_image.h"

namespace vboard::gdb {

Server::Server(Board& board, uint16_t port, bool halted, bool blocking, const History::Settings& history)
    : board_(board), target_(board, history), session_(target_) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw UserError(std::string("--gdb: cannot open a socket: ") + std::strerror(errno));
    int on = 1;
    // Lets the port be bound while connections of an earlier run linger in TIME_WAIT.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 1) != 0) {
        // Worked out before close(), which may change errno.
        std::string why = errno == EADDRINUSE ? "it is taken" : std::strerror(errno);
        close(listener_);
        throw UserError("--gdb: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
    }
    socklen_t len = sizeof addr;
    // For port 0 the system chose the number, so it is read back.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The callback keeps `this`, which stays valid because a Server can be neither copied nor
    // moved.
    target_.set_poll([this](int timeout_ms) { poll(timeout_ms); }, blocking);
    if (halted) target_.halt(Target::kSigTrap, false);
}

Server::~Server() {
    if (client_ >= 0) close(client_);
    if (listener_ >= 0) close(listener_);
}

void Server::poll(int timeout_ms) {
    // The listener too while a debugger is attached: a second one is told at once.
    pollfd fds[2] = {{listener_, POLLIN, 0}, {client_, POLLIN, 0}};
    if (::poll(fds, client_ >= 0 ? 2 : 1, timeout_ms) > 0) {
        // Any event counts, hang-up and error too, so that recv() reports the loss. Since this
        // runs before the listener's turn, a debugger that reconnects in the same round finds
        // client_ at -1 and is accepted, not refused.
        if (client_ >= 0 && fds[1].revents) receive();
        if (fds[0].revents & POLLIN) {
            if (client_ >= 0)
                refuse_client();
            else
                accept_client();
        }
    }
    // A resume has no direct answer; its reply goes out here once the target reports a stop.
    if (client_ >= 0 && awaiting_stop_)
        if (auto stop = target_.take_stop()) {
            awaiting_stop_ = false;
            send_packet(Session::stop_reply(*stop));
        }
}

void Server::accept_client() {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    int on = 1;
    // Requests and replies are small, and Nagle's algorithm could hold them back.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    client_ = fd;
    // Leftover bytes and an owed stop reply belong to the former connection.
    reader_ = PacketReader();
    session_.restart();
    awaiting_stop_ = false;
    // A debugger that attaches finds the CPU halted.
    target_.halt(Target::kSigTrap, false);
    target_.attached();
    board_.reporter().info("gdb: debugger attached; the CPU is halted");
}

void Server::refuse_client() {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    static const char kMessage[] = "vboard: another debugger is attached to this board; one at a time\n";
    // The connection is new, so the line fits its buffer; it closes either way.
    [[maybe_unused]] ssize_t n = send(fd, kMessage, sizeof kMessage - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
    board_.reporter().info("gdb: refused a second debugger; another one is attached");
}

void Server::drop_client(const char* why) {
    close(client_);
    client_ = -1;
    awaiting_stop_ = false;
    target_.detach();
    board_.reporter().info(std::string("gdb: ") + why + "; the board runs on");
}

void Server::receive() {
    char buffer[4096];
    ssize_t n = recv(client_, buffer, sizeof buffer, 0);
    if (n <= 0) return drop_client("debugger disconnected");
    // One read may hold part of a packet or several packets, hence the loop until the reader has
    // nothing complete.
    reader_.feed(std::string(buffer, static_cast<size_t>(n)));
    while (client_ >= 0)
        if (auto event = reader_.next()) {
            switch (event->kind) {
                case PacketReader::Kind::Ack: break;
                case PacketReader::Kind::Nack: send_raw(last_sent_); break;
                case PacketReader::Kind::BadChecksum: send_raw("-"); break;
                case PacketReader::Kind::Interrupt:
                    // A Ctrl-C at a halted CPU is ignored. Otherwise nothing is sent here: the
                    // resume's owed reply goes out at the end of poll().
                    if (!target_.halted()) target_.halt(Target::kSigInt, true);
                    break;
                case PacketReader::Kind::Packet: {
                    send_raw("+");
                    std::optional<std::string> reply = session_.handle(event->payload);
                    if (reply) {
                        send_packet(*reply);
                    } else {
                        awaiting_stop_ = true;
                    }
                    // Comes after the reply, so a detach gets its OK before the connection closes.
                    // A kill has no reply, and drop_client() clears the flag just set for it.
                    if (session_.finished()) return drop_client("debugger detached");
                    break;
                }
            }
        } else {
            break;
        }
}

void Server::send_packet(const std::string& payload) {
    // Kept in framed form for a Nack. Acknowledgements bypass this function, so they never replace
    // the packet to repeat.
    last_sent_ = frame(payload);
    send_raw(last_sent_);
}

void Server::send_raw(const std::string& bytes) {
    size_t sent = 0;
    while (client_ >= 0 && sent < bytes.size()) {
        // May take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a broken connection
        // an error here instead of a SIGPIPE.
        ssize_t n = send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return drop_client("connection lost");
        sent += static_cast<size_t>(n);
    }
}

}  // namespace vboard::gdb
