// The resistive touchscreen over the LCD: the two axes measured with the A/D
// converter while port E drives the panel, the press line on PG2, and a
// two-corner calibration done once per power-up.
//
// Positions run from x 0 at the left edge to 320 at the right edge and from
// y 0 at the bottom edge to 240 at the top edge, both inclusive: y grows
// upwards, the opposite of the LCD's rows. Readings outside the calibrated
// range give the edge value. Every wait for a press or a release polls PG2
// and has no time-out.
#pragma once

#include "types.h"

extern "C" {

// PE4..PE7 as outputs without pull-ups, in the idle (press detection)
// pattern, and the A/D prescaler; the other port E pins keep their set-up,
// so UART0 keeps receiving.
void ts_init(void);
// A/D clock on, converter awake, 10 ms for it to settle.
void ts_on(void);
// Converter asleep, A/D clock off.
void ts_off(void);
// The two-corner calibration dialogue on the LCD; the corner readings also
// go to the console. Corners that cannot map the screen (edges equal or in
// the wrong order, or too close to place paint mode's exit field) are asked
// for again from the start.
void ts_calibrate(void);
// Waits for a press and its release; gives the position measured at the press,
// x 0..320 from the left edge, y 0..240 from the bottom edge.
void ts_getpos(uint16 *x, uint16 *y);
// One paint stroke from (*x, *y) while the screen stays pressed; leaves the
// last position sampled in *x, *y.
void ts_paint(uint16 *x, uint16 *y);
// The module's own steps, shared by the routines above and the stroke
// routine.
//
// Measures both axes once while the screen is pressed and stores the raw
// 10-bit readings; leaves the panel in the idle pattern.
void ts_scan(uint16 *x_sample, uint16 *y_sample);
// Converts raw readings into a position with the calibration. With both
// calibration readings of an axis equal, a reading equal to them gives 0.
void ts_samples2coord(uint16 x_sample, uint16 y_sample, uint16 *x, uint16 *y);

}
