/*
 * Runs UART0 as a polled text console, with formatted printing and scanning built on string and
 * line routines that move one byte at a time. Output is formatted into a stack buffer before
 * sending, and input is collected as an edited line before parsing. Each transfer busy-waits on
 * the status register, so reading blocks until a byte arrives.
 */
#include "uart.h"

#include <stdarg.h>
#include <stdio.h>

#include "s3c44b0x.h"

#define rULCON0 REG32(0x01D00000)
#define rUCON0 REG32(0x01D00004)
#define rUFCON0 REG32(0x01D00008)
#define rUMCON0 REG32(0x01D0000C)
#define rUTRSTAT0 REG32(0x01D00010)
#define rUTXH0 REG32(0x01D00020)
#define rURXH0 REG32(0x01D00024)
#define rUBRDIV0 REG32(0x01D00028)

namespace {

constexpr uint32 UTRSTAT_RX_READY = 1u << 0;
constexpr uint32 UTRSTAT_TX_EMPTY = 1u << 1;

constexpr uint8 BS = 0x08;
constexpr uint8 LF = 0x0A;
constexpr uint8 CR = 0x0D;

constexpr uint32 LINE_SIZE = 256;
// Room for the CR and the NUL.
constexpr uint32 LINE_MAX = LINE_SIZE - 2;

}

void uart0_init(void)
{
    rUMCON0 = 0x00;
    rUFCON0 = 0x00;
    // 8 data bits, 1 stop bit, no parity.
    rULCON0 = 0x03;
    // 64 MHz / ((34 + 1) x 16): 114286 baud, the closest to 115200.
    rUBRDIV0 = 0x22;
    // Receive and transmit by polling.
    rUCON0 = 0x05;
}

void uart0_putchar(uint8 c)
{
    while ((rUTRSTAT0 & UTRSTAT_TX_EMPTY) == 0) {
    }
    rUTXH0 = c;
}

void uart0_puts(const uint8 *c)
{
    for (; *c != 0; ++c) {
        uart0_putchar(*c);
        if (*c == LF) {
            uart0_putchar(CR);
        }
    }
}

uint8 uart0_getchar(void)
{
    while ((rUTRSTAT0 & UTRSTAT_RX_READY) == 0) {
    }
    return static_cast<uint8>(rURXH0);
}

void uart0_gets(uint8 *c)
{
    uint32 i = 0;
    for (;;) {
        const uint8 ch = uart0_getchar();
        // At 254 characters further ones are dropped without echo, while CR and backspace still
        // pass to end or correct the line.
        if (ch != CR && ch != BS && i == LINE_MAX) {
            continue;
        }
        c[i] = ch;
        if (ch == CR) {
            break;
        }
        if (ch == BS) {
            uart0_putchar(BS);
            uart0_putchar(' ');
            uart0_putchar(BS);
            // After "ab", a backspace takes i from 2 to 1, so the next byte overwrites the b.
            if (i > 0) {
                --i;
            }
        } else {
            uart0_putchar(ch);
            ++i;
        }
    }
    // The CR stays in the text ahead of the NUL, so a full line needs 256 bytes at c.
    c[i + 1] = 0;
    uart0_putchar(LF);
    uart0_putchar(CR);
}

int uart0_printf(const uint8 *c, ...)
{
    char cadena[LINE_SIZE];
    va_list args;
    va_start(args, c);
    const int count = vsnprintf(cadena, sizeof cadena, reinterpret_cast<const char *>(c), args);
    va_end(args);
    if (count < 0) {
        return count;
    }
    uart0_puts(reinterpret_cast<const uint8 *>(cadena));
    // vsnprintf reports the untruncated length: for 300 characters, 255 are sent and 255 is
    // returned, not counting CRs added by uart0_puts.
    return count < static_cast<int>(LINE_SIZE) ? count : static_cast<int>(LINE_SIZE - 1);
}

int uart0_scanf(const uint8 *c, ...)
{
    uint8 cadena[LINE_SIZE];
    uart0_gets(cadena);
    va_list args;
    va_start(args, c);
    const int result = vsscanf(reinterpret_cast<const char *>(cadena), reinterpret_cast<const char *>(c), args);
    va_end(args);
    return result;
}
