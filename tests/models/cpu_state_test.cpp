// The CPU's part of a snapshot: every mode's bank of registers, CPSR with
// the Thumb bit and the PC come back in a fresh CPU; a load drops the code
// translated before it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu.h"

namespace vboard::test {
namespace {

constexpr uint32_t kBase = 0x0C000000, kSize = 0x10000;

// Each mode's registers as it sees them: r8..r14 and its SPSR (none in User).
struct ModeView {
    Mode mode;
    uint32_t r[7];
    uint32_t spsr;
};

constexpr Mode kModes[] = {Mode::User, Mode::Fiq, Mode::Irq, Mode::Svc, Mode::Abort, Mode::Undef};

std::vector<ModeView> banks(Cpu& cpu) {
    uint32_t cpsr = cpu.cpsr();
    uint32_t low[8];
    for (int n = 0; n < 8; ++n) low[n] = cpu.reg(n);
    std::vector<ModeView> out;
    for (Mode m : kModes) {
        cpu.set_cpsr(with_mode(kCpsrI | kCpsrF, m));
        ModeView v{m, {}, m == Mode::User ? 0 : cpu.spsr()};
        for (int n = 8; n < 15; ++n) v.r[n - 8] = cpu.reg(n);
        out.push_back(v);
    }
    cpu.set_cpsr(cpsr);
    for (int n = 0; n < 8; ++n) EXPECT_EQ(cpu.reg(n), low[n]) << "r" << n << " moved with a mode change";
    return out;
}

TEST(CpuState, EveryBankCpsrAndPcComeBackInAFreshCpu) {
    Clock clock;
    Cpu saved(clock, 5);
    // A value of its own in every register that a mode banks (the others see
    // User's r8..r12).
    for (Mode m : kModes) {
        saved.set_cpsr(with_mode(kCpsrI | kCpsrF, m));
        for (int n = m == Mode::User || m == Mode::Fiq ? 8 : 13; n < 15; ++n)
            saved.set_reg(n, static_cast<uint32_t>(m) << 16 | n);
        if (m != Mode::User) saved.set_spsr(static_cast<uint32_t>(m) | 0xF0000000);
    }
    // Left in IRQ mode, in Thumb state, with flags set.
    saved.set_cpsr(with_mode(0x60000000 | kCpsrF | kCpsrT, Mode::Irq));
    for (int n = 0; n < 8; ++n) saved.set_reg(n, 0x1000 + n);
    saved.set_pc(0x0C001236);
    StateWriter writer;
    saved.state(writer);

    Clock fresh_clock;
    Cpu loaded(fresh_clock, 5);
    StateReader reader(writer.data());
    loaded.state(reader);
    EXPECT_TRUE(reader.at_end());

    EXPECT_EQ(loaded.cpsr(), saved.cpsr());
    EXPECT_TRUE(loaded.thumb());
    EXPECT_EQ(loaded.pc(), 0x0C001236u);
    for (int n = 0; n < 15; ++n) EXPECT_EQ(loaded.reg(n), saved.reg(n)) << "r" << n;
    // Each mode sees its own bank: r8..r12 are User's in every mode but FIQ.
    for (Cpu* cpu : {&saved, &loaded})
        for (const ModeView& v : banks(*cpu)) {
            SCOPED_TRACE(static_cast<uint32_t>(v.mode));
            for (int n = 8; n < 15; ++n) {
                Mode owner = n >= 13 || v.mode == Mode::Fiq ? v.mode : Mode::User;
                EXPECT_EQ(v.r[n - 8], static_cast<uint32_t>(owner) << 16 | n) << "r" << n;
            }
            EXPECT_EQ(v.spsr, v.mode == Mode::User ? 0 : static_cast<uint32_t>(v.mode) | 0xF0000000);
        }
    // Saving changed nothing in the saved CPU.
    EXPECT_EQ(saved.cpsr(), with_mode(0x60000000 | kCpsrF | kCpsrT, Mode::Irq));
    EXPECT_EQ(saved.reg(13), static_cast<uint32_t>(Mode::Irq) << 16 | 13);
}

// The code at the snapshot's PC has changed by the time it is loaded, as
// memory loaded beside the CPU changes it: the new code runs, not what was
// translated from the old.
TEST(CpuState, ALoadRunsTheCodeMemoryHoldsThen) {
    std::vector<uint8_t> memory(kSize);
    auto put = [&](uint32_t first) {
        const uint32_t code[] = {first, 0xEAFFFFFE};  // mov r0, #N; b .
        std::memcpy(memory.data(), code, sizeof code);
    };
    Clock clock;
    Cpu cpu(clock, 5);
    cpu.map_memory(kBase, kSize, memory.data(), true);
    put(0xE3A00001);
    cpu.set_cpsr(with_mode(kCpsrI | kCpsrF, Mode::Svc));
    cpu.set_pc(kBase);
    StateWriter writer;
    cpu.state(writer);
    cpu.run(clock.now() + 1000);
    EXPECT_EQ(cpu.reg(0), 1u);
    uint64_t ran = cpu.instructions();

    put(0xE3A00002);
    StateReader reader(writer.data());
    cpu.state(reader);
    EXPECT_EQ(cpu.instructions(), 0u);
    cpu.run(clock.now() + 1000);
    EXPECT_EQ(cpu.reg(0), 2u);
    EXPECT_EQ(cpu.instructions(), ran);
}

}  // namespace
}  // namespace vboard::test
