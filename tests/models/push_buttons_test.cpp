// The two push buttons on PG6 and PG7, with the ports set up as the phone
// sets them.
#include <gtest/gtest.h>

#include "clock.h"
#include "interrupt_controller.h"
#include "io_ports.h"
#include "push_buttons.h"

namespace vboard {
namespace {

constexpr uint32_t PCONG = 0x40, PDATG = 0x44, PUPG = 0x48, EXTINT = 0x50, EXTINTPND = 0x54;
constexpr uint32_t INTPND = 0x04, I_ISPC = 0x24;
// EINT4 to EINT7 share this one request bit; EXTINTPND tells which of them fired.
constexpr uint32_t kEint4567 = 1u << 21;

struct ButtonCase {
    int button;
    uint32_t pin_bit;
    uint32_t extintpnd_bit;
    friend void PrintTo(const ButtonCase& c, std::ostream* os) { *os << "button " << c.button; }
};

class Buttons : public ::testing::Test {
protected:
    void SetUp() override {
        ports.write(PCONG, 0xF5FF, 4);  // PG6, PG7 = EINT6, EINT7
        ports.write(PUPG, 0x30, 4);
        // Each external interrupt has four bits, so EINT6 and EINT7 are the top two digits, both
        // 2.
        ports.write(EXTINT, 0x22000220, 4);  // both on the falling edge
    }
    uint32_t buttons_pins() { return ports.read(PDATG, 4) & 0xC0; }

    Clock clock;
    Reporter reporter{clock};
    InterruptController intc{reporter};
    IoPorts ports{reporter, intc};
    PushButtons buttons{ports};
};

class EachButton : public Buttons, public ::testing::WithParamInterface<ButtonCase> {};

// A press travels from the pin to EXTINTPND and on to INTPND. Button 1 pulls PG6 low, so the pins
// read 0x80, and sets bit 2 of EXTINTPND, since that register starts at EINT4.
TEST_P(EachButton, PressPullsItsPinLowAndLatchesItsEint) {
    const ButtonCase& c = GetParam();
    EXPECT_EQ(buttons_pins(), 0xC0u) << "released, the pull-ups hold both high";
    buttons.press(c.button);
    EXPECT_TRUE(buttons.pressed(c.button));
    EXPECT_EQ(buttons_pins(), 0xC0u & ~c.pin_bit);
    EXPECT_EQ(ports.read(EXTINTPND, 4), c.extintpnd_bit);
    EXPECT_EQ(intc.read(INTPND, 4), kEint4567);

    // Ones clear the latches. Both registers are emptied so that the zeros read after the release
    // prove that it latched nothing.
    ports.write(EXTINTPND, 0xF, 4);
    intc.write(I_ISPC, kEint4567, 4);
    buttons.release(c.button);
    EXPECT_EQ(buttons_pins(), 0xC0u);
    EXPECT_EQ(ports.read(EXTINTPND, 4), 0u) << "a release is a rising edge";
    EXPECT_EQ(intc.read(INTPND, 4), 0u);
}

INSTANTIATE_TEST_SUITE_P(Wiring, EachButton,
                         ::testing::Values(ButtonCase{1, 1u << 6, 0x4}, ButtonCase{2, 1u << 7, 0x8}),
                         [](const auto& info) { return "button" + std::to_string(info.param.button); });

// The second press comes while the shared request is already pending, yet must still add its own
// bit: 0x8 | 0x4 = 0xC.
TEST_F(Buttons, BothHeldReadBothLowAndLatchBoth) {
    buttons.press(2);
    buttons.press(1);
    EXPECT_EQ(buttons_pins(), 0u);
    EXPECT_EQ(ports.read(EXTINTPND, 4), 0xCu);
}

}  // namespace
}  // namespace vboard
