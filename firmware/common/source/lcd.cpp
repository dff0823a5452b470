#include "lcd.h"

#include <stdarg.h>
#include <stdio.h>

#include "font.h"
#include "s3c44b0x.h"

#define rLCDCON1 REG32(0x01F00000)
#define rLCDCON2 REG32(0x01F00004)
#define rLCDSADDR1 REG32(0x01F00008)
#define rLCDSADDR2 REG32(0x01F0000C)
#define rLCDSADDR3 REG32(0x01F00010)
#define rREDLUT REG32(0x01F00014)
#define rGREENLUT REG32(0x01F00018)
#define rBLUELUT REG32(0x01F0001C)
#define rDP1_2 REG32(0x01F00020)
#define rDP4_7 REG32(0x01F00024)
#define rDP3_5 REG32(0x01F00028)
#define rDP2_3 REG32(0x01F0002C)
#define rDP5_7 REG32(0x01F00030)
#define rDP3_4 REG32(0x01F00034)
#define rDP4_5 REG32(0x01F00038)
#define rDP6_7 REG32(0x01F0003C)
#define rDITHMODE REG32(0x01F00044)

namespace {

constexpr uint32 LCDCON1_ENVID = 1u << 0;

constexpr uint32 LCD_WIDTH = 320;
constexpr uint32 LCD_HEIGHT = 240;
constexpr uint32 LCD_PIXELS = LCD_WIDTH * LCD_HEIGHT;
// 4 bits a pixel, 8 pixels a word.
constexpr uint32 FRAME_WORDS = LCD_PIXELS / 8;

constexpr uint32 CADENA_SIZE = 256;

// The controller reads this memory by DMA behind the compiler's back, and it
// fetches each word most significant nibble first: the leftmost of a word's
// eight pixels is its top nibble. The linker places the section at
// 0x0C300000, the address the controller is given, and leaves it out of the
// file so that it starts all zero (blank).
__attribute__((section(".lcdbuffer"))) volatile uint32 buffer[FRAME_WORDS];

uint8 status_lcd;

typedef void (*draw_string_t)(uint16 x, uint16 y, uint8 color, const uint8 *s);

uint32 draw_formatted(uint16 x, uint16 y, uint8 color, const uint8 *fmt, va_list args, draw_string_t draw)
{
    char cadena[CADENA_SIZE];
    const int count = vsnprintf(cadena, sizeof cadena, reinterpret_cast<const char *>(fmt), args);
    if (count < 0) {
        return static_cast<uint32>(count);
    }
    draw(x, y, color, reinterpret_cast<const uint8 *>(cadena));
    return count < static_cast<int>(CADENA_SIZE) ? static_cast<uint32>(count) : CADENA_SIZE - 1;
}

}

void lcd_init(void)
{
    // CLKVAL 13 (VCLK = MCLK / 26), 4-bit single scan, normal polarities.
    // The controller is set up with the video output off: ENVID comes last.
    rLCDCON1 = 0x0000D020;
    // LINEVAL 239 (240 lines), HOZVAL 79 (320 pixels on 4 data lines), no
    // line blank.
    rLCDCON2 = 0x00013CEF;
    // 16 grey levels; the frame at 0x0C300000: bank 0x30 (address bits 27..22),
    // LCDBASEU 0x180000 (address bits 21..1).
    rLCDSADDR1 = 0x16180000;
    // LCDBASEL: address bits 21..1 of 0x0C309600, the first byte after the
    // frame; no byte swap.
    rLCDSADDR2 = 0x00184B00;
    // Rows of 80 half-words (160 bytes) with no gap between them.
    rLCDSADDR3 = 0x00000050;
    // Colour lookup, unused in grey mode.
    rREDLUT = 0x00000000;
    rBLUELUT = 0x00000000;
    rGREENLUT = 0x00000000;
    // Frame-rate dithering of the grey levels 1..14.
    rDITHMODE = 0x00012210;
    rDP1_2 = 0x0000A5A5;
    rDP4_7 = 0x0BA5DA65;
    rDP3_5 = 0x000A5A5F;
    rDP2_3 = 0x00000D6B;
    rDP5_7 = 0x0EB7B5ED;
    rDP3_4 = 0x00077DBE;
    rDP4_5 = 0x0007EBDF;
    rDP6_7 = 0x07FDFBFE;
    // Video output on: the panel shows the buffer from here on.
    rLCDCON1 = 0x0000D021;
    status_lcd = 1;
}

void lcd_on(void)
{
    rLCDCON1 |= LCDCON1_ENVID;
    status_lcd = 0;
}

void lcd_off(void)
{
    rLCDCON1 &= ~LCDCON1_ENVID;
    status_lcd = 1;
}

uint8 lcd_status(void)
{
    return status_lcd;
}

void lcd_clear(void)
{
    for (uint16 x = 0; x < LCD_WIDTH; ++x) {
        for (uint16 y = 0; y < LCD_HEIGHT; ++y) {
            lcd_putpixel(x, y, 0);
        }
    }
}

// Word (x / 8) + 40 * y is word (320 * y + x) / 8, since a row is exactly 40
// words, so the bound on the linear pixel number keeps every access inside
// the buffer.
void lcd_putpixel(uint16 x, uint16 y, uint8 color)
{
    const uint32 pixel = LCD_WIDTH * y + x;
    if (pixel >= LCD_PIXELS) {
        return;
    }
    const uint32 shift = 28 - 4 * (pixel & 7);
    volatile uint32 &word = buffer[pixel >> 3];
    word = (word & ~(0xFu << shift)) | (static_cast<uint32>(color & 0xF) << shift);
}

uint8 lcd_getpixel(uint16 x, uint16 y)
{
    const uint32 pixel = LCD_WIDTH * y + x;
    if (pixel >= LCD_PIXELS) {
        return 0;
    }
    const uint32 shift = 28 - 4 * (pixel & 7);
    return static_cast<uint8>((buffer[pixel >> 3] >> shift) & 0xF);
}

void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width)
{
    for (uint16 row = 0; row < width; ++row) {
        for (uint16 x = xleft; x < xright; ++x) {
            lcd_putpixel(x, static_cast<uint16>(y + row), color);
        }
    }
}

void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width)
{
    for (uint16 column = 0; column < width; ++column) {
        for (uint16 y = ydown; y < yup; ++y) {
            lcd_putpixel(static_cast<uint16>(x + column), y, color);
        }
    }
}

// Four bars that meet without overlapping: each corner belongs to exactly one.
void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width)
{
    lcd_draw_hline(static_cast<uint16>(xleft + width), static_cast<uint16>(xright + width), ydown, color, width);
    lcd_draw_vline(ydown, yup, xright, color, width);
    lcd_draw_hline(xleft, xright, yup, color, width);
    lcd_draw_vline(static_cast<uint16>(ydown + width), static_cast<uint16>(yup + width), xleft, color, width);
}

void lcd_putchar(uint16 x, uint16 y, uint8 color, uint8 ch)
{
    const uint8 *rows = font.glyph[ch];
    for (uint16 r = 0; r < 16; ++r) {
        for (uint16 c = 0; c < 8; ++c) {
            const uint8 value = (rows[r] >> (7 - c)) & 1 ? color : 0;
            lcd_putpixel(static_cast<uint16>(x + c), static_cast<uint16>(y + r), value);
        }
    }
}

void lcd_puts(uint16 x, uint16 y, uint8 color, const uint8 *s)
{
    for (; *s != 0; ++s) {
        lcd_putchar(x, y, color, *s);
        x = static_cast<uint16>(x + 8);
    }
}

uint32 lcd_printf(uint16 x, uint16 y, uint8 color, const uint8 *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const uint32 count = draw_formatted(x, y, color, fmt, args, lcd_puts);
    va_end(args);
    return count;
}

// Glyph column c lands on screen columns 2 * (x + c) - 19 and 2 * (x + c) - 18.
void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, uint8 ch)
{
    const uint8 *rows = font.glyph[ch];
    for (uint16 r = 0; r < 16; ++r) {
        for (uint16 c = 0; c < 8; ++c) {
            const uint8 value = (rows[r] >> (7 - c)) & 1 ? color : 0;
            const uint16 right = static_cast<uint16>(2 * (x + c) - 18);
            const uint16 left = static_cast<uint16>(right - 1);
            const uint16 top = static_cast<uint16>(y + 2 * r);
            const uint16 bottom = static_cast<uint16>(top + 1);
            lcd_putpixel(right, top, value);
            lcd_putpixel(left, top, value);
            lcd_putpixel(right, bottom, value);
            lcd_putpixel(left, bottom, value);
        }
    }
}

void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const uint8 *s)
{
    for (; *s != 0; ++s) {
        lcd_putchar_x2(x, y, color, *s);
        x = static_cast<uint16>(x + 8);
    }
}

uint32 lcd_printf_x2(uint16 x, uint16 y, uint8 color, const uint8 *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const uint32 count = draw_formatted(x, y, color, fmt, args, lcd_puts_x2);
    va_end(args);
    return count;
}
