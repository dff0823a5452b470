// PWM timer 3 as delay, stopwatch and time-out, the calibrated software
// delays, and the install/remove operations of the six timer interrupts.
//
// Timer 3 is one resource without a lock: each start reprograms it in full
// (and prescaler 1, which timer 2 shares), destroying whatever measurement was
// running. Code that has to wait while a time-out or the stopwatch runs uses
// sw_delay_ms/sw_delay_s, which leave the timer alone. Everything is polled;
// no timer interrupt is used by these operations.
#pragma once

#include "types.h"

// The stopwatch and the time-out count tenths of a millisecond in 16 bits.
constexpr uint16 TIMER3_UNITS_PER_MS = 10;
constexpr uint16 TIMER3_UNITS_PER_S = 10000;
// The longest time-outs that fit the count.
constexpr uint16 TIMER3_TIMEOUT_MAX_S = 0xFFFF / TIMER3_UNITS_PER_S;
constexpr uint16 TIMER3_TIMEOUT_MAX_MS = 0xFFFF / TIMER3_UNITS_PER_MS;

extern "C" {

// Clears the timers and measures the speed of the software delay loop on
// timer 3. Until it has run, sw_delay_ms and sw_delay_s return at once.
void timers_init(void);

// Busy waits timed by timer 3.
void timer3_delay_ms(uint16 n);
void timer3_delay_s(uint16 n);

// Busy waits in the calibrated loop: about n milliseconds or n seconds.
void sw_delay_ms(uint16 n);
void sw_delay_s(uint16 n);

// Stopwatch in units of 0.1 ms: timer3_stop returns the time since
// timer3_start, 65535 once 6.5535 s or more have passed.
void timer3_start(void);
uint16 timer3_stop(void);

// Time-out of n units of 0.1 ms (10000 is one second); timer3_timeout gives 1
// while it runs and 0 once it has run out. A zero count has run out at once.
void timer3_start_timeout(uint16 n);
uint16 timer3_timeout(void);

// Install a handler for timer N's interrupt and unmask it, or mask it and put
// its fatal-trap handler back. Neither programs nor starts the timer.
void timer0_open(isr_t isr);
void timer1_open(isr_t isr);
void timer2_open(isr_t isr);
void timer3_open(isr_t isr);
void timer4_open(isr_t isr);
void timer5_open(isr_t isr);
void timer0_close(void);
void timer1_close(void);
void timer2_close(void);
void timer3_close(void);
void timer4_close(void);
void timer5_close(void);

}
