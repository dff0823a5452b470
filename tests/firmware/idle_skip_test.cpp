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
    uint64_t skipped = 0;  // instructions of idle passes jumped over
    bool operator==(const Trace&) const = default;
};

using Scenario = void (*)(Firmware&);

Trace run(Scenario scenario, bool idle_skip) {
    BoardConfig config;
    config.strict = true;
    config.idle_skip = idle_skip;
    Firmware fw(config);
    Trace t;
    fw.board.on_console(
        [&](uint8_t b) { t.console += std::to_string(fw.board.now()) + ":" + std::to_string(b) + " "; });
    fw.boot();
    uint64_t skipped_before = fw.board.cpu().skipped_instructions();
    scenario(fw);
    std::ostringstream s;
    s << "now " << fw.board.now() << " insns " << fw.board.cpu().instructions() << " cpsr " << fw.board.cpu().cpsr();
    for (int r = 0; r < 16; ++r) s << " r" << r << "=" << fw.board.cpu().reg(r);
    uint64_t sum = 0;
    for (uint32_t a = 0x0C100000; a < 0x0C110000; a += 4) sum = sum * 31 + fw.board.read32(a);
    for (uint32_t a = 0x0C7F0000; a < 0x0C800000; a += 4) sum = sum * 31 + fw.board.read32(a);
    for (uint32_t a = 0x0C640000; a < 0x0C642000; a += 4) sum = sum * 31 + fw.board.read32(a);
    s << " sdram " << sum;
    t.state = s.str();
    t.skipped = fw.board.cpu().skipped_instructions() - skipped_before;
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

// The scan's polls of the converter's start bit and flag, and the waits on
// the press line.
void touch_position(Firmware& fw) {
    fw.call("ts_on");
    fw.later(from_ms(3), [&fw] { fw.board.touch_panel().touch(123, 45); });
    fw.later(from_ms(60), [&fw] { fw.board.touch_panel().untouch(); });
    fw.call("ts_getpos", {Firmware::kScratch, Firmware::kScratch + 4});
}

constexpr uint32_t kCode = 0x0C640000, kWord = 0x0C641000;

// A routine that runs a store-free countdown loop four times from the same
// call, with the same registers: a run of the loop must not be compared with
// the last pass of the one before. (Four: Unicorn's PC, stale at a block's
// start, differs between the first few runs.)
void countdown_repeated(Firmware& fw) {
    static constexpr uint32_t kRoutine[] = {
        0xE2500001, 0x1AFFFFFD, 0xE12FFF1E,  // count: subs r0, r0, #1; bne count; bx lr
        0xE1A0400E, 0xEAFFFFFF,              // mov r4, lr; b again
        0xE5991000, 0xE2811001, 0xE5891000,  // again: ldr r1, [r9]; add r1, r1, #1; str r1, [r9]
        0xE3510005, 0x0A000003,              // cmp r1, #5; beq done
        0xE3A01000, 0xE3A00002, 0xEBFFFFF2,  // mov r1, #0; mov r0, #2; bl count
        0xEAFFFFF6,                          // b again
        0xE1A0E004, 0xE12FFF1E,              // done: mov lr, r4; bx lr
    };
    for (size_t i = 0; i < std::size(kRoutine); ++i) fw.board.write32(kCode + 4 * i, kRoutine[i]);
    fw.board.write32(kWord, 0);
    fw.board.cpu().set_reg(9, kWord);
    uint64_t before = fw.board.cpu().instructions();
    fw.board.call(kCode + 12, {}, from_ms(10));
    EXPECT_EQ(fw.board.cpu().instructions() - before, 65u);
}

// A loop of idle shape that leaves at once, entered again and again through
// another block with the same registers: those starts are no passes of a loop.
// The run starts at the loop, where the board looks first, with the registers
// every later start has.
void loop_left_and_entered_again(Firmware& fw) {
    static constexpr uint32_t kRoutine[] = {
        0xE5992000, 0xE3520000, 0x0AFFFFFC,  // wait: ldr r2, [r9]; cmp r2, #0; beq wait
        0xE59A7000, 0xE2477001, 0xE58A7000,  // ldr r7, [r10]; sub r7, r7, #1; str r7, [r10]
        0xE3570000, 0xE3A07000, 0x012FFF1E,  // cmp r7, #0; mov r7, #0; bxeq lr
        0xEAFFFFF5,                          // b wait
    };
    for (size_t i = 0; i < std::size(kRoutine); ++i) fw.board.write32(kCode + 4 * i, kRoutine[i]);
    fw.board.write32(kWord, 1);
    fw.board.write32(kWord + 4, 20);
    fw.board.cpu().set_reg(9, kWord);
    fw.board.cpu().set_reg(10, kWord + 4);
    fw.board.cpu().set_reg(2, 1);
    fw.board.cpu().set_reg(7, 0);
    fw.board.cpu().set_cpsr((fw.board.cpu().cpsr() & 0x0FFFFFFF) | 0x20000000);  // C, as cmp r7, #0 leaves it
    uint64_t before = fw.board.cpu().instructions();
    fw.board.call(kCode, {}, from_ms(10));
    EXPECT_EQ(fw.board.cpu().instructions() - before, 19 * 10 + 9u);
}

// A loop of idle shape that is busy: a counter in a register.
void busy_loop(Firmware& fw) {
    static constexpr uint32_t kLoop[] = {
        0xE5912000, 0xE2833001, 0xE3520000, 0x0AFFFFFB,  // 1: ldr r2, [r1]; add r3, r3, #1; cmp r2, #0; beq 1b
    };
    for (size_t i = 0; i < std::size(kLoop); ++i) fw.board.write32(kCode + 4 * i, kLoop[i]);
    fw.board.write32(kWord, 0);
    fw.board.cpu().set_reg(1, kWord);
    fw.board.cpu().set_reg(3, 0);
    fw.board.cpu().set_pc(kCode);
    fw.board.run_for(from_ms(30));
}

// A recording into the summed SDRAM and its playback: the wait for the end of
// each transfer is a loop on the busy byte, which DMA events end.
void sound_recorded_and_played(Firmware& fw) {
    int next = 0;
    fw.board.codec().set_input([&](int16_t* s, size_t frames) {
        for (size_t i = 0; i < 2 * frames; ++i) s[i] = static_cast<int16_t>(next++);
    });
    fw.call("uda1341ts_rec", {0x0C7F0000, 6400});
    fw.call("uda1341ts_play", {0x0C7F0000, 6400, 63});
    fw.board.codec().set_input({});
}

// Loops over three blocks: the head, a helper that reads the flag word (a
// call and a return), and the compare. The flag is set at an event after 5 ms.
constexpr uint32_t kHelper[] = {0xE59A2000, 0xE12FFF1E};  // ldr r2, [r10]; bx lr
void poll_through_helper(Firmware& fw, std::initializer_list<uint32_t> routine) {
    uint32_t at = kCode;
    for (uint32_t w : routine) fw.board.write32(at, w), at += 4;
    for (size_t i = 0; i < std::size(kHelper); ++i) fw.board.write32(kCode + 0x100 + 4 * i, kHelper[i]);
    fw.board.write32(kWord, 0);
    fw.board.write32(kWord + 4, 0);
    fw.board.cpu().set_reg(9, kWord);
    fw.board.cpu().set_reg(10, kWord + 4);
    fw.later(from_ms(5), [&fw] { fw.board.write32(kWord + 4, 1); });
    fw.board.call(kCode, {}, from_ms(10));
}

// Only reads: every pass is the same until the flag is set.
void stable_poll(Firmware& fw) {
    poll_through_helper(fw, {
                                0xE1A0400E,              // mov r4, lr
                                0xEB00003D,              // 1: bl helper
                                0xE3520000, 0x0AFFFFFC,  // cmp r2, #0; beq 1b
                                0xE12FFF14,              // bx r4
                            });
}

// The same with a count in a register: no pass is like the one before.
void poll_counting_in_a_register(Firmware& fw) {
    poll_through_helper(fw, {
                                0xE1A0400E,              // mov r4, lr
                                0xE2833001,              // 1: add r3, r3, #1
                                0xEB00003C,              // bl helper
                                0xE3520000, 0x0AFFFFFB,  // cmp r2, #0; beq 1b
                                0xE12FFF14,              // bx r4
                            });
}

// The same with a count in memory, the registers alike at every head.
void poll_counting_in_memory(Firmware& fw) {
    poll_through_helper(fw, {
                                0xE1A0400E,                          // mov r4, lr
                                0xE5990000, 0xE2800001, 0xE5890000,  // 1: ldr r0, [r9]; add r0, r0, #1; str r0, [r9]
                                0xE3A00000,                          // mov r0, #0
                                0xEB000039,                          // bl helper
                                0xE3520000, 0x0AFFFFF8,              // cmp r2, #0; beq 1b
                                0xE12FFF14,                          // bx r4
                            });
}

// The phone's keypad scan while it waits for a key: key_getchar's loop over
// the rows, called again and again.
void keypad_scan_waits(Firmware& fw) {
    fw.later(from_ms(20), [&fw] { fw.board.keypad().press(5); });
    fw.call("keypad_getchar");
    fw.board.keypad().release(5);
}

TEST(IdleSkip, SameRunWithAndWithout) {
    // The count tells the passes it jumped over from the ones that ran; loops
    // of several blocks whose passes differ are run, every pass.
    enum class Skips { Some, None, Any };
    static const struct {
        const char* name;
        Scenario scenario;
        bool prints;  // something reaches the console
        Skips skips;
    } kCases[] = {
        {"idle_then_trap", idle_then_trap, true, Skips::Some},
        {"typed_line_echoed", typed_line_echoed, true, Skips::Any},
        {"delays_and_key", delays_and_key, false, Skips::Any},
        {"countdown_repeated", countdown_repeated, false, Skips::Any},
        {"loop_left_and_entered_again", loop_left_and_entered_again, false, Skips::Any},
        {"busy_loop", busy_loop, false, Skips::None},
        {"touch_position", touch_position, false, Skips::Any},
        {"sound_recorded_and_played", sound_recorded_and_played, false, Skips::Any},
        {"stable_poll", stable_poll, false, Skips::Some},
        {"poll_counting_in_a_register", poll_counting_in_a_register, false, Skips::None},
        {"poll_counting_in_memory", poll_counting_in_memory, false, Skips::None},
        {"keypad_scan_waits", keypad_scan_waits, false, Skips::Some},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Trace with = run(c.scenario, true), without = run(c.scenario, false);
        if (c.prints) {
            EXPECT_FALSE(with.console.empty());
        }
        EXPECT_EQ(with.console, without.console);
        EXPECT_EQ(with.state, without.state);
        EXPECT_EQ(without.skipped, 0u);
        if (c.skips == Skips::Some) {
            EXPECT_GT(with.skipped, 0u);
        }
        if (c.skips == Skips::None) {
            EXPECT_EQ(with.skipped, 0u);
        }
    }
}

}  // namespace
}  // namespace vboard::test
