// Polled console on UART0: 115200 baud, 8N1, no FIFOs, no flow control, no
// interrupts.
//
// Lines are at most 254 characters before their CR, so that a line, its CR
// and the terminating NUL always fit in 256 bytes:
// - uart0_gets stops storing and echoing ordinary characters once 254 are
//   stored; BS and CR keep working. A 256-byte buffer is always enough.
// - uart0_printf formats into 256 bytes: longer output is cut to its first
//   255 characters, and the result counts only the characters sent (before
//   LF is expanded to LF CR); a formatting error is returned as it is and
//   nothing is sent.
// - uart0_scanf reads its line into 256 bytes with uart0_gets.
#pragma once

#include "types.h"

extern "C" {

void uart0_init(void);
void uart0_putchar(uint8 c);
// Sends a NUL-terminated string, each LF as LF CR.
void uart0_puts(const uint8 *c);
// Waits for a byte and returns it.
uint8 uart0_getchar(void);
// Reads a line with echo; BS erases the last character. The line is stored
// with its CR, then a NUL.
void uart0_gets(uint8 *c);
int uart0_printf(const uint8 *c, ...);
// Reads a line and scans it; returns what vsscanf returns.
int uart0_scanf(const uint8 *c, ...);

}
