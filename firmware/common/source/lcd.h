// The 320x240 16-grey STN panel on the S3C44B0X LCD controller: the frame
// buffer that the controller scans out, the drawing primitives and text in
// two sizes from the built-in font.
//
// Positions run from (0, 0) at the top left to (319, 239); grey level 0 is the
// background, 15 full ink. The frame buffer is addressed linearly: pixel
// (x, y) is pixel number 320 * y + x, so a column of 320 or more lands on a
// following row. Nothing clips; a pixel whose number is 76800 or more lies
// beyond the buffer and is dropped (and reads as 0). Coordinate sums wrap
// modulo 65536. Everything draws pixel by pixel through lcd_putpixel.
#pragma once

#include "types.h"

extern "C" {

// Programs the controller onto the frame buffer; the video output is on from
// its first register write. The recorded status is 1 (off) until lcd_on.
void lcd_init(void);
// Video output and control signals on (ENVID), status 0.
void lcd_on(void);
// Video output and control signals off, status 1.
void lcd_off(void);
uint8 lcd_status(void);

// Every pixel to 0.
void lcd_clear(void);
// Grey levels are the low nibble of color.
void lcd_putpixel(uint16 x, uint16 y, uint8 color);
uint8 lcd_getpixel(uint16 x, uint16 y);
// Columns xleft .. xright - 1 of rows y .. y + width - 1.
void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width);
// Rows ydown .. yup - 1 of columns x .. x + width - 1: yup is the larger,
// exclusive bound.
void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width);
// A frame `width` thick whose outer corners are (xleft, yup) and
// (xright + width - 1, ydown + width - 1): xright and ydown are the first
// column of its right bar and the first row of its bottom bar.
void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width);

// Text paints whole cells: ink in `color`, the rest of the cell 0. Strings are
// drawn byte by byte, control codes included, 8 units of x apart, without
// wrapping.
//
// An 8x16 cell with its top left at (x, y).
void lcd_putchar(uint16 x, uint16 y, uint8 color, uint8 ch);
void lcd_puts(uint16 x, uint16 y, uint8 color, const uint8 *s);
// Formats into 256 bytes (output beyond 255 characters is cut), draws it with
// lcd_puts and returns the number of characters drawn; a formatting error is
// returned as it is and nothing is drawn.
uint32 lcd_printf(uint16 x, uint16 y, uint8 color, const uint8 *fmt, ...);
// A 16x32 cell, each glyph pixel a 2x2 block. x is in the units of single-size
// text: the cell covers screen columns 2 * x - 19 .. 2 * x - 4, rows y .. y + 31.
void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, uint8 ch);
void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const uint8 *s);
uint32 lcd_printf_x2(uint16 x, uint16 y, uint8 color, const uint8 *fmt, ...);

}
