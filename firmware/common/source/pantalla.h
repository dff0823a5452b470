// The telephone's fixed screens (home screen with its bars, clock and date
// lines, clearing, the time-setting dialogue) and paint mode's screen, palette
// and loop.
#pragma once

#include "types.h"

extern "C" {

// Paint mode's brush, a grey level set by the palette; it keeps its value
// from one visit to the next.
extern uint8 color;

// The home screen: rules, icons, title and credits. The first call clears the
// whole panel and switches it on; later ones clear only the middle area.
void pantalla_init(void);
// hh:mm in the bottom bar, and d-m-yy in the top bar, from `time`.
void show_clock(void);
void show_date(void);
// Rows 38..198 (between the rules), or the whole screen, to the background.
void limpiaPantalla(void);
void limpiaPantallaCompleta(void);
// Asks for hours and minutes (at most two keys each, OK ends a field early)
// and sets the clock when both are in range; silently nothing otherwise.
void muestraCambiaTiempo(void);

// The paint screen: canvas, separator, four swatches and the exit field.
void pantalla_paint_init(void);
// Paint mode until the exit field is touched; then estado 0.
void paint(void);
// A touch at column x, screen row `row` of the palette column: a swatch sets
// the brush, the exit field ends paint mode.
void ts_menu(uint16 x, uint16 row);

}
