// Every supported packet of the GDB remote protocol, and malformed ones, on
// the booted image, without sockets: payload in, reply out.
#include "firmware.h"
#include "gdb_packet.h"
#include "gdb_session.h"
#include "hex_text.h"
#include "script.h"

#include <filesystem>

namespace vboard::test {
namespace {

using gdb::hex32_le;
using gdb::to_hex;

class GdbSession : public ::testing::Test {
protected:
    void SetUp() override {
        fw.boot();
        target.halt(gdb::Target::kSigTrap, false);
    }
    std::string ask(const std::string& packet) { return session.handle(packet).value_or("(no reply)"); }
    // Lets the board run until the target stops; the stop reply.
    std::string run_to_stop() {
        fw.board.run_for(from_ms(100), [this] { return target.halted(); });
        auto stop = target.take_stop();
        return stop ? gdb::Session::stop_reply(*stop) : "(running)";
    }
    Firmware fw;
    gdb::Target target{fw.board};
    gdb::Session session{target};
};

TEST_F(GdbSession, QueriesRegistersAndMemory) {
    const uint32_t scratch = Firmware::kScratch;
    fw.board.cpu().set_reg(3, 0x12345678);
    struct Case {
        std::string packet, reply;
    };
    const Case cases[] = {
        {"?", "S05"},
        {"qAttached", "1"},
        {"vCont?", "vCont;c;C;s;S"},
        {"Hg0", "OK"},
        {"p3", "78563412"},
        {"pf", hex32_le(fw.board.cpu().pc())},
        {"p10", hex32_le(fw.board.cpu().cpsr())},
        {"p11", "E01"},
        {"P4=efbeadde", "OK"},
        {"p4", "efbeadde"},
        {"M" + hex(scratch) + ",4:01020304", "OK"},
        {"m" + hex(scratch) + ",4", "01020304"},
        {"X" + hex(scratch + 1) + ",2:#a", "OK"},  // binary, unescaped by the reader
        {"m" + hex(scratch) + ",4", "01236104"},
        // Device registers: ULCON0 as set up; URXH0, which a read empties, is left alone.
        {"m1d00000,4", "03000000"},
        {"m1d00024,1", "E01"},
        {"m20000000,4", "E01"},
        {"M0,4:00000000", "E01"},
        {"Z0," + hex(fw.sym("leds_init")) + ",4", "OK"},
        {"z0," + hex(fw.sym("leds_init")) + ",4", "OK"},
        {"z0," + hex(fw.sym("leds_init")) + ",4", "E01"},
        {"Z2,1d20000,4", "OK"},
        {"z2,1d20000,4", "OK"},
        {"Z2,30000000,4", "E01"},
        // Malformed or unsupported.
        {"Z5,0,4", ""},
        {"mzz,4", "E01"},
        {"m0", "E01"},
        {"G1234", "E01"},
        {"P3", "E01"},
        {"M0c600000,4:0102", "E01"},
        {"qRcmd,zz", "E01"},
        {"vCont;x", "E01"},
        {"Qnothing", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ask(c.packet), c.reply) << c.packet;
    EXPECT_EQ(ask("g").size(), 17u * 8);
    EXPECT_EQ(ask("g").substr(3 * 8, 8), "78563412");
    std::string xml = ask("qXfer:features:read:target.xml:0,fff");
    EXPECT_EQ(xml.substr(0, 6), "l<?xml");
    EXPECT_NE(xml.find("org.gnu.gdb.arm.core"), std::string::npos);
    EXPECT_EQ(ask("qXfer:features:read:target.xml:10,8")[0], 'm');
    EXPECT_NE(ask("qSupported:multiprocess+").find("qXfer:features:read+"), std::string::npos);
}

TEST_F(GdbSession, MonitorCommands) {
    auto monitor = [this](const std::string& command) {
        std::string text;
        EXPECT_TRUE(gdb::from_hex(ask("qRcmd," + to_hex(command)), text)) << command;
        return text;
    };
    EXPECT_NE(monitor("time").find(" s ("), std::string::npos);
    EXPECT_NE(monitor("regs uart0").find("UBRDIV"), std::string::npos);
    EXPECT_NE(monitor("regs TIMERS").find("TCNTO3"), std::string::npos);
    EXPECT_NE(monitor("regs nothing").find("error: no block 'nothing'"), std::string::npos);
    std::string irq = monitor("irq");
    std::string unmasked = irq.substr(irq.find("unmasked:"));
    EXPECT_NE(unmasked.substr(0, unmasked.find('\n')).find("TICK"), std::string::npos) << irq;
    EXPECT_NE(irq.find("global mask (INTMSK bit 26): clear"), std::string::npos) << irq;
    EXPECT_NE(monitor("banked").find("irq "), std::string::npos);
    EXPECT_NE(monitor("frobnicate").find("error: unknown monitor command"), std::string::npos);
    // A chip reset, not a power cycle: memory keeps what it held.
    fw.board.write32(Firmware::kScratch, 0x12345678);
    monitor("reset");
    EXPECT_EQ(fw.board.cpu().pc(), 0u);
    EXPECT_TRUE(target.halted());
    EXPECT_EQ(fw.board.read32(Firmware::kScratch), 0x12345678u);
    // Out of reset every source is masked by the global bit.
    EXPECT_NE(monitor("irq").find("global mask (INTMSK bit 26): set, all masked"), std::string::npos);
}

// The script language's commands, from the monitor: they drive the board
// while the debugger has it halted, and a breakpoint cuts one short.
TEST_F(GdbSession, ScriptCommandsFromTheMonitor) {
    Cycles limit = UINT64_MAX;
    target.on_monitor([&](const std::string& line) { return Script::run_line(fw.board, line, limit); },
                      Script::words());
    auto monitor = [this](const std::string& command) {
        std::string text;
        EXPECT_TRUE(gdb::from_hex(ask("qRcmd," + to_hex(command)), text)) << command;
        return text;
    };
    EXPECT_NE(monitor("help").find(" tap tap-screen touch untouch wait"), std::string::npos);
    const std::string picture = ::testing::TempDir() + "monitor_screenshot.png";
    std::filesystem::remove(picture);
    struct Case {
        std::string command, says;
        std::function<bool()> done;
    };
    Keypad& keys = fw.board.keypad();
    const Case cases[] = {
        {"press 5", "done at", [&] { return keys.held(5); }},
        {"release 5", "done at", [&] { return !keys.held(5); }},
        {"button 2 press", "done at", [&] { return fw.board.buttons().pressed(2); }},
        {"button 2 release", "done at", [&] { return !fw.board.buttons().pressed(2); }},
        {"touch 10 20", "done at", [&] { return fw.board.touch_panel().touched(); }},
        {"untouch", "done at", [&] { return !fw.board.touch_panel().touched(); }},
        {"screenshot " + picture, "done at", [&] { return std::filesystem::exists(picture); }},
        {"tap X", "error: monitor:1: tap: no key 'X'", [] { return true; }},
        {"quit", "error: monitor: quit ends a script", [] { return true; }},
        {"expect-led left on", "expectation failed: left LED is off", [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_NE(monitor(c.command).find(c.says), std::string::npos);
        EXPECT_TRUE(c.done());
        EXPECT_TRUE(target.halted());
    }

    Cycles before = fw.board.now();
    EXPECT_NE(monitor("wait 10ms").find("done at"), std::string::npos);
    // To the first instruction's end at or after it, as in a script.
    EXPECT_GE(fw.board.now(), before + from_ms(10));
    EXPECT_LE(fw.board.now(), before + from_ms(10) + fw.board.cpu().cycles_per_instruction());
    EXPECT_TRUE(target.halted());

    // The RTC's tick comes within a second: the wait ends at its handler,
    // halted, and no stop reply waits for a debugger that asked none.
    uint32_t tick = fw.sym("tick");
    EXPECT_EQ(ask("Z0," + hex(tick) + ",4"), "OK");
    before = fw.board.now();
    EXPECT_NE(monitor("wait 1s").find("stopped by a breakpoint at " + hex32(tick)), std::string::npos);
    EXPECT_LT(fw.board.now(), before + from_ms(1000));
    EXPECT_EQ(fw.board.cpu().pc(), tick);
    EXPECT_TRUE(target.halted());
    EXPECT_FALSE(target.take_stop());
}

TEST_F(GdbSession, StepContinueAndStopReplies) {
    // A step over a plain instruction, which then branches back to main.
    const uint32_t back = fw.board.cpu().pc(), pc = Firmware::kScratch;
    fw.board.write32(pc, 0xE1A00000);                                               // mov r0, r0
    fw.board.write32(pc + 4, 0xEA000000 | (((back - (pc + 12)) >> 2) & 0xFFFFFF));  // b back
    fw.board.cpu().set_pc(pc);
    EXPECT_EQ(ask("s"), "(no reply)");
    EXPECT_EQ(run_to_stop(), "S05");
    EXPECT_EQ(fw.board.cpu().pc(), pc + 4);

    // main's loop reads estado on every pass.
    EXPECT_EQ(ask("Z3," + hex(fw.sym("estado")) + ",1"), "OK");
    EXPECT_EQ(ask("c"), "(no reply)");
    EXPECT_EQ(run_to_stop(), "T05rwatch:" + hex8(fw.sym("estado")) + ";");

    // Ctrl-C while running.
    EXPECT_EQ(ask("z3," + hex(fw.sym("estado")) + ",1"), "OK");
    EXPECT_EQ(ask("vCont;c"), "(no reply)");
    fw.board.run_for(from_ms(1));
    EXPECT_FALSE(target.halted());
    target.halt(gdb::Target::kSigInt, true);
    EXPECT_EQ(run_to_stop(), "S02");

    EXPECT_EQ(ask("Z0," + hex(fw.sym("leds_init")) + ",4"), "OK");
    EXPECT_EQ(ask("D"), "OK");
    EXPECT_TRUE(session.finished());
    EXPECT_FALSE(target.halted());
    EXPECT_NO_THROW(fw.call("leds_init")) << "no breakpoint is left";
    EXPECT_FALSE(target.halted());
}

// An instruction a debugger writes over one that has run is the one that
// runs next, as on the chip: what was translated from the old one is gone.
TEST_F(GdbSession, CodeWrittenOverCodeThatRanRunsAsWritten) {
    const uint32_t pc = Firmware::kScratch;
    fw.board.write32(pc + 4, 0xEAFFFFFE);            // b .
    for (uint32_t insn : {0xE3A00001u, 0xE3A00002u}) {  // mov r0, #1, then mov r0, #2 over it
        EXPECT_EQ(ask("M" + hex(pc) + ",4:" + hex32_le(insn)), "OK");
        EXPECT_EQ(ask("P0=00000000"), "OK");
        fw.board.cpu().set_pc(pc);
        EXPECT_EQ(ask("c"), "(no reply)");
        fw.board.run_for(from_ms(1));
        target.halt(gdb::Target::kSigInt, true);
        EXPECT_EQ(run_to_stop(), "S02");
        EXPECT_EQ(ask("p0"), hex32_le(insn & 0xFF));
    }
}

}  // namespace
}  // namespace vboard::test
