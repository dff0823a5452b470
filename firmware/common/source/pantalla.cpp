#include "pantalla.h"

#include "lcd.h"
#include "main.h"
#include "reloj.h"
#include "teclado.h"
#include "ts.h"

namespace {

constexpr uint8 INK = 15;
constexpr uint8 BACKGROUND = 0;
constexpr uint8 KEY_OK = 15;

// 1 once the first home screen has cleared the panel and switched it on
// (main's principio is the start-up sound's).
uint8 principio_pantalla;
// 15 until paint mode first runs; then 0 while it runs, 1 once the exit
// field has been touched.
uint8 salir = 15;

// One field of the time-setting dialogue: at most two keys, or fewer when OK
// comes first; every other key counts as a digit of its own code.
uint8 read_field(uint16 x, uint16 y, uint8 bound)
{
    uint8 salir_campo = 0;
    uint8 times = 0;
    uint8 value = 0;
    while (salir_campo == 0 && times <= 1 && value <= bound) {
        const uint8 key = cogeNumero();
        if (key == KEY_OK) {
            salir_campo = 1;
        } else {
            times = times + 1;
            value = value * 10 + key;
            lcd_printf_x2(x, y, INK, text("%i"), value);
        }
    }
    return value;
}

struct swatch {
    uint16 top;
    uint8 level;
};

// The palette, top to bottom: fills of 38 rows inside frames 2 pixels thick.
const swatch swatches[] = {{5, 15}, {55, 10}, {105, 5}, {155, 0}};

constexpr uint16 SWATCH_LEFT = 270;
constexpr uint16 SWATCH_RIGHT = 310;
constexpr uint16 SWATCH_SIDE = 40;

}

extern "C" {
uint8 color = 15;
}

void limpiaPantalla(void)
{
    lcd_draw_vline(199, 38, 0, BACKGROUND, 320);
}

void limpiaPantallaCompleta(void)
{
    lcd_draw_vline(240, 0, 0, BACKGROUND, 320);
}

void pantalla_init(void)
{
    if (principio_pantalla == 0) {
        lcd_clear();
        lcd_on();
    } else {
        limpiaPantalla();
    }
    principio_pantalla = 1;
    lcd_draw_hline(0, 320, 35, INK, 3);
    lcd_draw_hline(0, 320, 200, INK, 3);
    lcd_draw_vline(240, 200, 80, INK, 3);
    lcd_draw_vline(240, 200, 240, INK, 3);
    // Loudspeaker, a blank cell and battery; antenna; handset; contact card.
    lcd_printf_x2(300, 0, INK, text("~ ]"));
    lcd_printf_x2(15, 0, INK, text("|"));
    lcd_printf_x2(25, 205, INK, text("{"));
    lcd_printf_x2(305, 205, INK, text("}"));
    lcd_printf_x2(16, 50, INK, text("Proyecto Orvo"));
    lcd_printf(16, 82, INK, text("Ramiro Delcastell"));
    lcd_printf(16, 98, INK, text("Tadeo Bruno Velarmit"));
}

void show_clock(void)
{
    lcd_printf_x2(70, 205, INK, text("%02i:%02i"), time.hour, time.min);
}

void show_date(void)
{
    lcd_printf_x2(55, 0, INK, text("%i-%i-%i"), time.mday, time.mon, time.year);
}

void muestraCambiaTiempo(void)
{
    lcd_printf_x2(16, 50, INK, text("Hora: "));
    const uint8 horaOK = read_field(64, 50, 23);
    lcd_printf_x2(16, 86, INK, text("Minutos: "));
    const uint8 minOK = read_field(88, 86, 59);
    if (horaOK <= 23 && minOK <= 59) {
        configure_clock(horaOK, minOK);
    }
}

void pantalla_paint_init(void)
{
    limpiaPantallaCompleta();
    lcd_draw_vline(240, 0, 260, INK, 3);
    for (const swatch &s : swatches) {
        lcd_draw_vline(s.top + SWATCH_SIDE, s.top + 2, SWATCH_LEFT + 2, s.level, 38);
        lcd_draw_box(SWATCH_LEFT, s.top, SWATCH_RIGHT, s.top + SWATCH_SIDE, INK, 2);
    }
    lcd_draw_hline(260, 320, 205, INK, 3);
    lcd_printf_x2(303, 210, INK, text("<--"));
}

void ts_menu(uint16 x, uint16 row)
{
    if (x > SWATCH_LEFT && x <= SWATCH_RIGHT - 1) {
        for (const swatch &s : swatches) {
            if (row > s.top && row <= s.top + SWATCH_SIDE - 1) {
                color = s.level;
                return;
            }
        }
    }
    if (x > 260 && x <= 319 && row > 205 && row <= 239) {
        salir = 1;
    }
}

void paint(void)
{
    uint16 x;
    uint16 y;
    salir = 0;
    ts_getpos(&x, &y);
    do {
        if (x <= 259) {
            ts_paint(&x, &y);
        } else {
            ts_menu(x, 240 - y);
            ts_getpos(&x, &y);
        }
    } while (salir == 0);
    pide_estado(0);
}
