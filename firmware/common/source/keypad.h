// The 4x4 matrix keypad on the external bus (bank 3). Keys give scan codes
// 0..15; the layout, with the left column on data bit 3:
//
//   1  2  3  10
//   4  5  6  11
//   7  8  9  12
//   14 0  15 13
//
// Every read is a scan of the four rows at the moment of the call; the module
// keeps no state. Debounce delays (30 ms after a press is seen, 100 ms after
// a release) use the software delay, so they leave timer 3 to the time-out
// and the stopwatch.
#pragma once

#include "types.h"

// No single key down (scan only).
constexpr uint8 KEYPAD_NONE = 0xFF;
// No key came within the time given (keypad_timeout_getchar only).
constexpr uint8 KEYPAD_TIMEOUT = 0xFE;

extern "C" {

// Does nothing: the keypad needs no set-up of its own.
void keypad_init(void);

// One scan of the four rows, top to bottom. A row with exactly one key down
// gives that key's code, so the lowest such row wins; a row with two or more
// keys down gives nothing. KEYPAD_NONE when no row gave a key.
uint8 key_getchar(void);

// Scans until a key is down and returns its code at once, the key still down.
uint8 keypad_getchar(void);

// Waits for `scancode` to be down, then 30 ms.
void keypad_wait_keydown(uint8 scancode);
// Waits for `scancode` to be down, 30 ms, for it to be no longer down, then
// 100 ms.
void keypad_wait_keyup(uint8 scancode);
// As the two above, for any key.
void keypad_wait_any_keydown(void);
void keypad_wait_any_keyup(void);

// Waits at most n seconds (1..6; more is taken as 6, 0 times out at once) for
// a key and returns its code, the key still down, or KEYPAD_TIMEOUT. The wait
// ends 30 ms after the key is seen; a key seen less than 30 ms before the
// time runs out counts as a time-out. Uses timer 3.
uint8 keypad_timeout_getchar(uint16 n);

// Waits for a key, then for its release, and stores through `ms` the time
// from the key's detection to 100 ms after its release (at most 6553 ms).
// Uses timer 3.
uint8 keypad_getchartime(uint16 *ms);

// Installs `isr` for EINT1, the keypad's line (falling edge), and unmasks it;
// a request latched before the call is discarded. The handler must clear
// EINT1 in I_ISPC before it returns.
void keypad_open(isr_t isr);
// Masks EINT1 and puts its fatal-trap handler back.
void keypad_close(void);

}
