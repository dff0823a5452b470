// The two push buttons on PG6 and PG7, read through PDATG: a pressed button
// reads 0. A button's code is its bit in PDATG, so it serves as a mask. The
// reads have no debounce and the module keeps no state.
#pragma once

#include "types.h"

constexpr uint8 PB_PG6 = 0x40;
constexpr uint8 PB_PG7 = 0x80;
// No button came within the time given (time-out reads only).
constexpr uint8 PB_TIMEOUT = 0xFE;

extern "C" {

// Does nothing: the pins are set up by port_init.
void pbs_init(void);

// Polls until a button is down and returns its code, PG7 first: with both
// down it gives PB_PG7.
uint8 pb_getchar(void);
// Poll until the button `pb` is down / up; each returns at once if it is
// already so.
void pb_wait_keydown(uint8 pb);
void pb_wait_keyup(uint8 pb);
// Waits for a button, then for its release, and stores through `ms` the time
// between the two (at most 6553 ms). Uses timer 3.
uint8 pb_getchartime(uint16 *ms);
// Wait at most n seconds (more than 6 is taken as 6) or n milliseconds (more
// than 6553 is taken as 6553) for a button and return its code or PB_TIMEOUT;
// 0 times out at once. The time-out wins over a button down at the same
// moment. Use timer 3.
uint8 pb_timeout_getchar(uint16 n);
uint8 pb_timeout_ms_getchar(uint16 n);

// Installs `isr` for the EINT4/5/6/7 source, which both buttons request on
// their falling edge, and unmasks it; a request latched before the call is
// discarded. The handler must clear the source in I_ISPC (and the button's
// bit in EXTINTPND) before it returns.
void pbs_open(isr_t isr);
// Masks the source and puts its fatal-trap handler back.
void pbs_close(void);

}
