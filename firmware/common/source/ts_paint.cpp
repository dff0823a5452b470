// The touchscreen's paint stroke, in a file of its own beside the scan and
// the conversion of ts.cpp that it calls for each block.
#include "lcd.h"
#include "pantalla.h"
#include "s3c44b0x.h"
#include "ts.h"
#include "uart.h"

namespace {

// PG2 reads 0 while the screen is pressed.
constexpr uint32 PRESSED_LINE = 1u << 2;

bool pressed()
{
    return (rPDATG & PRESSED_LINE) == 0;
}

// A block at the edge of the screen reaches one pixel past it; those pixels
// are dropped rather than left to land on another row of the frame buffer.
void dot(int32 x, int32 row)
{
    if (x >= 0 && x < 320 && row >= 0 && row < 240) {
        lcd_putpixel(static_cast<uint16>(x), static_cast<uint16>(row), color);
    }
}

}

void ts_paint(uint16 *x, uint16 *y)
{
    while (!pressed()) {
    }
    uart0_printf(text("\nPintando"));
    while (pressed()) {
        if (*x > 260) {
            ts_menu(*x, 240 - *y);
        } else {
            const int32 cx = *x;
            const int32 row = 240 - static_cast<int32>(*y);
            dot(cx, row);
            dot(cx + 1, row);
            dot(cx - 1, row);
            dot(cx, row - 1);
            dot(cx, row + 1);
            dot(cx + 1, row - 1);
            dot(cx - 1, row - 1);
            dot(cx + 1, row + 1);
            dot(cx - 1, row + 1);
            uart0_printf(text("o"));
        }
        uint16 x_sample;
        uint16 y_sample;
        ts_scan(&x_sample, &y_sample);
        ts_samples2coord(x_sample, y_sample, x, y);
    }
}
