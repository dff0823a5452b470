#include "ts.h"

#include "lcd.h"
#include "s3c44b0x.h"
#include "timers.h"
#include "uart.h"

#define rADCCON REG32(0x01D40000)
#define rADCPSR REG32(0x01D40004)
#define rADCDAT REG32(0x01D40008)
#define rCLKCON REG32(0x01D80004)

// The calibration: raw readings at the left, right, bottom and top edges.
// Zero until ts_calibrate has run.
extern "C" {
uint16 xmin;
uint16 xmax;
uint16 ymin;
uint16 ymax;
// 0 while the touchscreen is on, 1 while it is off.
uint8 ts_state = 1;
}

namespace {

// Port E drive patterns, PE4..PE7 in bits 4..7.
constexpr uint32 TS_IDLE = 0xB0;
constexpr uint32 TS_MEASURE_X = 0x60;
constexpr uint32 TS_MEASURE_Y = 0x90;
// ADCCON: input select in bits 4..2, the converter awake.
constexpr uint32 ADC_AIN1 = 0x04;
constexpr uint32 ADC_AIN0 = 0x00;
constexpr uint32 ADC_START = 1u << 0;
constexpr uint32 ADC_SLEEP = 1u << 5;
constexpr uint32 ADC_FLAG = 1u << 6;
constexpr uint32 ADC_RESULT = 0x3FF;
constexpr uint32 ADC_PRESCALER = 19;
constexpr uint32 CLKCON_ADC = 1u << 12;

// PE4..PE7's fields in PCONE: 01 makes each an output.
constexpr uint32 PCONE_TS_FIELDS = 0xFFu << 8;
constexpr uint32 PCONE_TS_OUTPUTS = 0x55u << 8;
constexpr uint32 PUPE_TS = 0xFu << 4;

constexpr uint32 PRESS_LINE = 1u << 2;  // PG2, 0 while pressed

constexpr uint16 SETTLE_MS = 10;
constexpr uint16 SETTLE_STEP = 5;
constexpr uint32 AVERAGED = 5;

constexpr uint16 SCREEN_WIDTH = 320;
constexpr uint16 SCREEN_HEIGHT = 240;

// A calibration must place paint mode's exit field, 59 columns by 34 rows,
// on at least ten readings of each axis (twice the step by which a settled
// reading may still differ), or no finger finds it again.
constexpr uint32 EXIT_COLUMNS = 59;
constexpr uint32 EXIT_ROWS = 34;
constexpr uint32 EXIT_READINGS = 2 * SETTLE_STEP;

uint16 adc_convert(void)
{
    rADCCON = rADCCON | ADC_START;
    while (rADCCON & ADC_START) {
    }
    while (!(rADCCON & ADC_FLAG)) {
    }
    return rADCDAT & ADC_RESULT;
}

// The first conversion is only the reference for the next: a reading is
// taken as settled once it is within SETTLE_STEP of the one before it.
uint16 ts_measure(uint32 pattern, uint32 input)
{
    rPDATE = pattern;
    rADCCON = input;
    sw_delay_ms(SETTLE_MS);
    uint16 previous = adc_convert();
    for (;;) {
        uint16 current = adc_convert();
        int32 step = static_cast<int32>(current) - static_cast<int32>(previous);
        if (step >= -SETTLE_STEP && step <= SETTLE_STEP) {
            break;
        }
        previous = current;
    }
    uint32 sum = 0;
    for (uint32 i = 0; i < AVERAGED; i++) {
        sum += adc_convert();
    }
    return static_cast<uint16>(sum / AVERAGED);
}

// A reading below `low` gives 0, above `high` the full span. Equal
// calibration readings leave no range to divide: a reading equal to them
// gives 0.
uint16 ts_axis(uint16 sample, uint16 low, uint16 high, uint16 span)
{
    if (sample < low) {
        return 0;
    }
    if (sample > high) {
        return span;
    }
    if (high == low) {
        return 0;
    }
    return static_cast<uint16>(static_cast<uint32>(sample - low) * span / (high - low));
}

// The edges in their order, far enough apart for the exit field.
bool ts_axis_usable(uint16 low, uint16 high, uint32 span, uint32 field)
{
    return high > low && static_cast<uint32>(high - low) * field >= EXIT_READINGS * span;
}

void ts_wait_press(void)
{
    while (rPDATG & PRESS_LINE) {
    }
}

void ts_wait_release(void)
{
    while (!(rPDATG & PRESS_LINE)) {
    }
}

void ts_top_left_mark(uint8 color)
{
    for (uint16 row = 0; row <= 3; row++) {
        lcd_draw_hline(0, 3, row, color, 1);
    }
}

void ts_bottom_right_mark(uint8 color)
{
    for (uint16 row = 236; row <= 239; row++) {
        lcd_draw_hline(316, 319, row, color, 1);
    }
}

void ts_cross(uint8 color)
{
    lcd_draw_hline(154, 164, 119, color, 1);
    lcd_draw_vline(124, 114, 159, color, 1);
}

void ts_ok(uint16 x)
{
    lcd_puts(x, 216, 15, text("OK"));
    sw_delay_s(1);
}

// One corner: the prompt and the corner's mark, the reading at the press
// (also to the console, through format), the mark gone at the release.
void ts_corner(const uint8 *prompt, void (*mark)(uint8), uint16 *x_sample, uint16 *y_sample,
               const uint8 *format)
{
    lcd_puts(10, 216, 15, prompt);
    mark(15);
    ts_wait_press();
    ts_scan(x_sample, y_sample);
    uart0_printf(format, *x_sample, *y_sample);
    ts_wait_release();
    mark(0);
}

// The dialogue up to the bottom-right corner's reading.
void ts_corners(void)
{
    lcd_clear();
    lcd_puts(10, 200, 15, text("Calibrando la pantalla tactil..."));
    lcd_puts(10, 216, 15, text("Pulse cualquier parte de la pantalla"));
    // A first touch that the top-left corner's overwrites.
    ts_wait_press();
    ts_scan(&xmin, &ymax);
    ts_wait_release();

    ts_corner(text("Pulse la esquina superior izquierda:"), ts_top_left_mark, &xmin, &ymax,
              text("\nxmin: %i - ymax: %i"));
    ts_ok(304);
    ts_corner(text("Pulse la esquina inferior derecha:     "), ts_bottom_right_mark, &xmax, &ymin,
              text("\nxmax: %i - ymin: %i"));
}

}

void ts_init(void)
{
    rPCONE = (rPCONE & ~PCONE_TS_FIELDS) | PCONE_TS_OUTPUTS;
    rPUPE = rPUPE | PUPE_TS;
    rPDATE = TS_IDLE;
    rADCPSR = ADC_PRESCALER;
}

void ts_on(void)
{
    rCLKCON = rCLKCON | CLKCON_ADC;
    rADCCON = rADCCON & ~ADC_SLEEP;
    sw_delay_ms(SETTLE_MS);
    ts_state = 0;
}

void ts_off(void)
{
    rADCCON = rADCCON | ADC_SLEEP;
    rCLKCON = rCLKCON & ~CLKCON_ADC;
    ts_state = 1;
}

void ts_scan(uint16 *x_sample, uint16 *y_sample)
{
    *x_sample = ts_measure(TS_MEASURE_X, ADC_AIN1);
    *y_sample = ts_measure(TS_MEASURE_Y, ADC_AIN0);
    rPDATE = TS_IDLE;
}

void ts_samples2coord(uint16 x_sample, uint16 y_sample, uint16 *x, uint16 *y)
{
    *x = ts_axis(x_sample, xmin, xmax, SCREEN_WIDTH);
    *y = ts_axis(y_sample, ymin, ymax, SCREEN_HEIGHT);
}

void ts_getpos(uint16 *x, uint16 *y)
{
    uint16 x_sample;
    uint16 y_sample;
    ts_wait_press();
    ts_scan(&x_sample, &y_sample);
    ts_wait_release();
    ts_samples2coord(x_sample, y_sample, x, y);
}

void ts_calibrate(void)
{
    uint16 x;
    uint16 y;

    // Corners that cannot map the screen (a mis-tap, the same spot twice,
    // the corners swapped) would leave paint mode without a way out: the
    // dialogue starts again.
    do {
        ts_corners();
    } while (!ts_axis_usable(xmin, xmax, SCREEN_WIDTH, EXIT_COLUMNS) ||
             !ts_axis_usable(ymin, ymax, SCREEN_HEIGHT, EXIT_ROWS));
    ts_ok(288);

    lcd_puts(10, 216, 15, text("Pulse sobre la cruz:                  "));
    ts_cross(15);
    ts_getpos(&x, &y);
    ts_cross(0);
    ts_ok(178);
    lcd_clear();
}

