#include "leds.h"

#include "s3c44b0x.h"

namespace {

constexpr uint32 LED_LEFT_BIT = 1u << LED_LEFT_PIN;
constexpr uint32 LED_RIGHT_BIT = 1u << LED_RIGHT_PIN;

}

uint8 ledLeft_state;
uint8 ledRight_state;

void leds_init(void)
{
    led_off('l');
    led_off('r');
}

void led_on(uint8 led)
{
    if (led == 'l') {
        rPDATB &= ~LED_LEFT_BIT;
        ledLeft_state = 0;
    } else if (led == 'r') {
        rPDATB &= ~LED_RIGHT_BIT;
        ledRight_state = 0;
    }
}

void led_off(uint8 led)
{
    if (led == 'l') {
        rPDATB |= LED_LEFT_BIT;
        ledLeft_state = 1;
    } else if (led == 'r') {
        rPDATB |= LED_RIGHT_BIT;
        ledRight_state = 1;
    }
}

void led_switch(uint8 led)
{
    if (led_status(led) == 0) {
        led_off(led);
    } else {
        led_on(led);
    }
}

uint8 led_status(uint8 led)
{
    if (led == 'l') {
        return ledLeft_state;
    }
    if (led == 'r') {
        return ledRight_state;
    }
    return 0xFF;
}
