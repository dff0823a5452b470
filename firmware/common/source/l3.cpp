#include "l3.h"

#include "leds.h"
#include "s3c44b0x.h"

namespace {

constexpr uint32 PA9_FUNCTION = 1u << 9;  // PCONA: 0 makes PA9 an output
constexpr uint32 PB4_PB5_FUNCTION = 0x30;  // PCONB: 0 makes PB4 and PB5 outputs
constexpr uint32 L3DATA_SHIFT = 9;      // PDATA
constexpr uint32 L3MODE_SHIFT = 4;      // PDATB
constexpr uint32 L3CLOCK = 1u << 5;     // PDATB
constexpr uint32 L3_IDLE = 0x30;        // L3MODE and L3CLOCK high

// The codec wants each L3CLOCK phase at least 250 ns long and L3MODE and
// L3DATA set at least 190 ns before a rising edge. An iteration with the
// counter in memory takes at least ten cycles (over 150 ns at 64 MHz) even
// from the cache, so four of them leave a margin at any instruction speed.
constexpr uint32 L3_WAIT_ITERATIONS = 4;

__attribute__((noinline)) void l3_wait(void)
{
    volatile uint32 i = L3_WAIT_ITERATIONS;
    while (i != 0) {
        --i;
    }
}

// PDATB is written whole: the LEDs keep their levels, every other bit but the
// L3 lines is 0.
uint32 led_levels(void)
{
    return (static_cast<uint32>(led_status('r')) << LED_RIGHT_PIN) |
           (static_cast<uint32>(led_status('l')) << LED_LEFT_PIN);
}

}

void L3_init(void)
{
    rPCONA = rPCONA & ~PA9_FUNCTION;
    rPCONB = rPCONB & ~PB4_PB5_FUNCTION;
    rPDATB = led_levels() | L3_IDLE;
}

void L3_putByte(uint8 byte, uint8 mode)
{
    const uint32 leds = led_levels();
    const uint32 mode_bit = static_cast<uint32>(mode) << L3MODE_SHIFT;

    rPDATB = leds | mode_bit | L3CLOCK;
    l3_wait();
    for (uint32 i = 0; i < 8; ++i) {
        rPDATB = leds | mode_bit;
        rPDATA = ((byte >> i) & 1u) << L3DATA_SHIFT;
        l3_wait();
        rPDATB = leds | mode_bit | L3CLOCK;
        l3_wait();
    }
    rPDATB = leds | L3_IDLE;
}
