// The two LEDs on port B: left on PB9, right on PB10, lit while the pin is low.
// An LED is selected by the character 'l' or 'r'; other selectors do nothing.
#pragma once

#include "types.h"

extern "C" {

// Pin level of each LED: 0 while it is lit, 1 while it is dark. Whoever
// rewrites PDATB whole rebuilds the LED bits from these.
extern uint8 ledLeft_state;
extern uint8 ledRight_state;

// Their pins in PDATB.
constexpr uint32 LED_LEFT_PIN = 9;
constexpr uint32 LED_RIGHT_PIN = 10;

// Both LEDs dark.
void leds_init(void);
void led_on(uint8 led);
void led_off(uint8 led);
void led_switch(uint8 led);
// 0 lit, 1 dark; 0xFF for a selector that names no LED.
uint8 led_status(uint8 led);

}
