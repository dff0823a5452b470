// The I/O ports and external-interrupt detection through their registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock.h"
#include "interrupt_controller.h"
#include "io_ports.h"

namespace vboard {
namespace {

constexpr uint32_t PCONB = 0x08, PDATB = 0x0C, PCONG = 0x40, PDATG = 0x44, PUPG = 0x48, EXTINT = 0x50, EXTINTPND = 0x54,
                   INTPND = 0x04;

class Ports : public ::testing::Test {
protected:
    Clock clock;
    Reporter reporter{clock};
    InterruptController intc{reporter};
    IoPorts ports{reporter, intc};
    uint32_t pending() { return intc.read(INTPND, 4); }
    void clear_pending() { intc.write(0x24, 0x03FFFFFF, 4); }
};

TEST_F(Ports, OutputReadsLatchInputReadsOutside) {
    ports.write(PCONB, 0x14F, 4);  // PB9, PB10 outputs among others
    ports.write(PDATB, 1u << 9, 4);
    EXPECT_TRUE(ports.level(Port::B, 9));
    EXPECT_FALSE(ports.level(Port::B, 10));
    EXPECT_EQ(ports.read(PDATB, 4) & 0x600, 1u << 9);

    ports.write(PCONG, 0x0, 4);  // all inputs, pull-ups on
    EXPECT_EQ(ports.read(PDATG, 4), 0xFFu);
    ports.drive(Port::G, 3, Drive::Low);
    EXPECT_EQ(ports.read(PDATG, 4), 0xF7u);
    ports.write(PUPG, 0x10, 4);  // pull-up of PG4 off: floating reads low
    EXPECT_EQ(ports.read(PDATG, 4), 0xE7u);
}

// Listeners hear each level change once, from latch writes, function changes,
// pull-ups and outside drive alike, and nothing when a write leaves levels as
// they were.
TEST_F(Ports, ListenersHearEveryLevelChangeOnce) {
    std::vector<std::string> heard;
    ports.listen([&](Port p, int pin, bool level) {
        heard.push_back(std::string(1, char('A' + static_cast<int>(p))) + std::to_string(pin) + (level ? "+" : "-"));
    });
    ports.write(PCONB, 0x7CF, 4);  // PB4, PB5 outputs with latch 0: low, as they were without pull-ups
    ports.write(PDATB, 1u << 5, 4);
    ports.write(PDATB, 1u << 5, 4);
    ports.write(PCONG, 0x0, 4);  // inputs with pull-ups: already high at reset
    ports.drive(Port::G, 2, Drive::Low);
    ports.write(PUPG, 0x08, 4);  // PG3 floats low
    ports.drive(Port::G, 2, Drive::Low);
    EXPECT_EQ(heard, (std::vector<std::string>{"B5+", "G2-", "G3-"}));
}

TEST_F(Ports, EintOnlyInItsPinFunction) {
    ports.write(EXTINT, 0x2, 4);  // EINT0 falling edge
    ports.write(PCONG, 0x0, 4);   // PG0 an input: no interrupt
    ports.drive(Port::G, 0, Drive::Low);
    EXPECT_EQ(pending(), 0u);
    ports.drive(Port::G, 0, Drive::High);
    ports.write(PCONG, 0x3, 4);
    ports.drive(Port::G, 0, Drive::Low);
    EXPECT_EQ(pending(), 1u << 25);
}

struct TriggerCase {
    const char* name;
    uint32_t mode;
    bool on_fall, on_rise, while_low, while_high;
    friend void PrintTo(const TriggerCase& c, std::ostream* os) { *os << c.name; }
};

class Triggers : public Ports, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(Triggers, DetectsAsExtintSays) {
    const TriggerCase& c = GetParam();
    ports.write(PCONG, 0xC, 4);  // PG1 = EINT1, pulled up
    ports.write(EXTINT, c.mode << 4, 4);
    // Drives PG1, and gives whether INTPND latched a request on the way and
    // whether one is still held once cleared. A level request held before
    // the change stays latched after it.
    auto step = [&](Drive d) {
        clear_pending();
        ports.drive(Port::G, 1, d);
        bool latched = pending() != 0;
        clear_pending();
        return std::pair{latched, pending() != 0};
    };
    EXPECT_EQ(pending() != 0, c.while_high) << "idle high";
    bool level = c.while_low || c.while_high;
    auto [fell, low] = step(Drive::Low);
    EXPECT_EQ(fell, c.on_fall || level);
    EXPECT_EQ(low, c.while_low) << "held low after clearing";
    auto [rose, high] = step(Drive::High);
    EXPECT_EQ(rose, c.on_rise || level);
    EXPECT_EQ(high, c.while_high);
    auto [floated, still_high] = step(Drive::Float);  // the pull-up keeps it high: no edge
    EXPECT_EQ(floated, c.while_high);
    EXPECT_EQ(still_high, c.while_high);
}

INSTANTIATE_TEST_SUITE_P(Modes, Triggers,
                         ::testing::Values(TriggerCase{"low_level", 0, false, false, true, false},
                                           TriggerCase{"high_level", 1, false, false, false, true},
                                           TriggerCase{"falling", 2, true, false, false, false},
                                           TriggerCase{"rising", 4, false, true, false, false},
                                           TriggerCase{"both_edges", 6, true, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Ports, Eint4To7ShareOneSourceAndLatchWhichFired) {
    ports.write(PCONG, 0xF000, 4);       // PG6, PG7 = EINT6, EINT7
    ports.write(EXTINT, 0x22000000, 4);  // falling edges
    ports.drive(Port::G, 7, Drive::Low);
    EXPECT_EQ(pending(), 1u << 21);
    EXPECT_EQ(ports.read(EXTINTPND, 4), 0x8u);
    ports.drive(Port::G, 6, Drive::Low);
    EXPECT_EQ(ports.read(EXTINTPND, 4), 0xCu);
    ports.write(EXTINTPND, 0x8, 4);
    EXPECT_EQ(ports.read(EXTINTPND, 4), 0x4u);
}

// The shared source is requested while EXTINTPND holds a bit of a line in its
// EINT function: a handler must clear EXTINTPND, then I_ISPC.
TEST_F(Ports, Eint4To7StayRequestedUntilExtintpndThenIspcAreCleared) {
    ports.write(PCONG, 0xF000, 4);
    ports.write(EXTINT, 0x22000000, 4);
    auto press7 = [&] {
        ports.drive(Port::G, 7, Drive::High);
        ports.drive(Port::G, 7, Drive::Low);
    };
    press7();
    clear_pending();
    EXPECT_EQ(pending(), 1u << 21) << "I_ISPC alone: EXTINTPND still requests";
    ports.write(EXTINTPND, 0x8, 4);
    EXPECT_EQ(pending(), 1u << 21) << "EXTINTPND alone: INTPND stays latched";
    clear_pending();
    EXPECT_EQ(pending(), 0u) << "EXTINTPND, then I_ISPC";

    press7();
    clear_pending();
    ports.write(EXTINTPND, 0x8, 4);
    EXPECT_EQ(pending(), 1u << 21) << "I_ISPC before EXTINTPND: latched again meanwhile";
    clear_pending();

    ports.drive(Port::G, 6, Drive::Low);
    ports.write(PCONG, 0xC000, 4);  // PG6 an input now
    clear_pending();
    EXPECT_EQ(ports.read(EXTINTPND, 4), 0x4u);
    EXPECT_EQ(pending(), 0u) << "a line out of its EINT function requests nothing";
}

}  // namespace
}  // namespace vboard
