// The resistive touchscreen over the LCD: the two axes measured with the A/D
// converter while port E drives the panel, the press line on PG2, and a
// two-corner calibration done once per power-up.
#pragma once

#include "types.h"

extern "C" {

void ts_init(void);
void ts_on(void);
void ts_off(void);
void ts_calibrate(void);
// Waits for a press and its release; gives the position measured at the press,
// x 0..320 from the left edge, y 0..240 from the bottom edge.
void ts_getpos(uint16 *x, uint16 *y);
// One paint stroke from (*x, *y) while the screen stays pressed; leaves the
// last position sampled in *x, *y.
void ts_paint(uint16 *x, uint16 *y);
// One raw reading of each axis, and its conversion to a position as
// ts_getpos gives it.
void ts_scan(uint16 *x_sample, uint16 *y_sample);
void ts_samples2coord(uint16 x_sample, uint16 y_sample, uint16 *x, uint16 *y);

}
