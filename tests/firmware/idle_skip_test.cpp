// Skipping idle polling loops must not change the run: the same scenario with
// skipping on and off gives the same console bytes at the same cycles, the
// same instruction count and the same final machine state.
#include <sstream>

#include "firmware.h"

namespace vboard::test {
namespace {

struct Trace {
    std::string console;  // each byte with the cycle it went out at
    std::string state;
    bool operator==(const Trace&) const = default;
};

using Scenario = void (*)(Firmware&);

Trace run(Scenario scenario, bool idle_skip) {
    BoardConfig config;
    config.strict = true;
    config.idle_skip = idle_skip;
    Firmware fw(config);
    Trace t;
    fw.board.on_console([&](uint8_t b) { t.console += std::to_string(fw.board.now()) + ":" + std::to_string(b) + " "; });
    fw.boot();
    scenario(fw);
    std::ostringstream s;
    s << "now " << fw.board.now() << " insns " << fw.board.cpu().instructions() << " cpsr " << fw.board.cpu().cpsr();
    for (int r = 0; r < 16; ++r) s << " r" << r << "=" << fw.board.cpu().reg(r);
    uint64_t sum = 0;
    for (uint32_t a = 0x0C100000; a < 0x0C110000; a += 4) sum = sum * 31 + fw.board.read32(a);
    for (uint32_t a = 0x0C7F0000; a < 0x0C800000; a += 4) sum = sum * 31 + fw.board.read32(a);
    s << " sdram " << sum;
    t.state = s.str();
    return t;
}

void idle_then_trap(Firmware& fw) {
    fw.board.run_for(from_ms(50));
    fw.board.write32(0x01E0000C, 0x01EFFFFF);
    fw.board.ports().drive(Port::G, 0, Drive::Low);
    fw.board.run_for(from_ms(250));
}

void typed_line_echoed(Firmware& fw) {
    fw.board.uart0().host_send("ab\bc\r", from_us(1234));
    fw.call("uart0_gets", {Firmware::kScratch});
    fw.call("uart0_printf", {fw.put_string("%s|%i\n", Firmware::kScratch + 0x100), Firmware::kScratch, 42});
    fw.board.run_for(from_ms(20));
}

void delays_and_key(Firmware& fw) {
    fw.call("timer3_delay_ms", {3});
    fw.call("sw_delay_ms", {7});
    fw.board.keypad().press(5);
    fw.call("keypad_timeout_getchar", {1});
    fw.board.keypad().release(5);
    fw.board.run_for(from_ms(10));
}

TEST(IdleSkip, SameRunWithAndWithout) {
    for (Scenario s : {idle_then_trap, typed_line_echoed, delays_and_key}) {
        Trace with = run(s, true), without = run(s, false);
        EXPECT_FALSE(with.console.empty() && s != delays_and_key);
        EXPECT_EQ(with.console, without.console);
        EXPECT_EQ(with.state, without.state);
    }
}

}  // namespace
}  // namespace vboard::test
