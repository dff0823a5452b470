// The server as a window's run loop uses it: polled between run slices, the
// board's run returning at once while halted; a real TCP client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "firmware.h"
#include "gdb_server.h"
#include "hex_text.h"

namespace vboard::test {
namespace {

class GdbServerPolled : public ::testing::Test {
protected:
    void SetUp() override {
        fw.boot();
        server = std::make_unique<gdb::Server>(fw.board, 0, false, false);
        client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server->port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        server->poll(1000);
        ASSERT_TRUE(server->connected());
        EXPECT_TRUE(fw.expect_report("debugger attached"));
    }
    void TearDown() override {
        if (client >= 0) close(client);
    }
    void send_text(const std::string& s) { ASSERT_EQ(send(client, s.data(), s.size(), 0), ssize_t(s.size())); }
    // What the server has sent, after letting it handle what came.
    std::string received() {
        server->poll(100);
        std::string got;
        char buffer[512];
        for (;;) {
            ssize_t n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) return got;
            got.append(buffer, static_cast<size_t>(n));
        }
    }
    Firmware fw;
    std::unique_ptr<gdb::Server> server;
    int client = -1;
};

TEST_F(GdbServerPolled, HaltedRunsReturnAtOnceAndCtrlCHaltsARunningBoard) {
    // Attaching halts the board: a run slice leaves the clock where it was.
    EXPECT_TRUE(server->halted());
    Cycles at = fw.board.now();
    fw.board.run_for(from_ms(10));
    EXPECT_EQ(fw.board.now(), at);
    send_text("$?#3f");
    EXPECT_EQ(received(), "+$S05#b8");

    send_text("$c#63");
    EXPECT_EQ(received(), "+");
    fw.board.run_for(from_ms(10));
    EXPECT_FALSE(server->halted());
    EXPECT_GE(fw.board.now(), at + from_ms(10));

    send_text("\x03");
    fw.board.run_for(from_ms(10));
    EXPECT_TRUE(server->halted());
    EXPECT_LT(fw.board.now(), at + from_ms(20)) << "halted within the slice";
    EXPECT_EQ(received(), "$S02#b5");
}

TEST_F(GdbServerPolled, ADroppedConnectionLeavesTheBoardRunningWithoutBreakpoints) {
    send_text("$Z0," + hex(fw.sym("leds_init")) + ",4#");
    // A packet cut short, then the connection gone.
    close(client);
    client = -1;
    for (int i = 0; i < 10 && server->connected(); ++i) server->poll(100);
    EXPECT_FALSE(server->connected());
    EXPECT_TRUE(fw.expect_report("debugger disconnected"));
    EXPECT_FALSE(server->halted());
    EXPECT_NO_THROW(fw.call("leds_init"));
}

}  // namespace
}  // namespace vboard::test
