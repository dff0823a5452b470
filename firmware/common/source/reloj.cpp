/*
 * Keeps the clock through `time`: setters change their own fields and write the whole record to
 * the RTC. The tick only sets estado; the main loop reads and draws.
 */
#include "reloj.h"

#include "main.h"
#include "pantalla.h"
#include "rtc.h"
#include "s3c44b0x.h"

namespace {

// The low seven bits give a tick every (68 + 1)/128 s.
constexpr uint8 TICK_COUNT = 0xC4;

}

extern "C" {
rtc_time_t time;
}

void reloj_init(void)
{
    configure_clock(12, 29);
    configure_date(12, 6, 13);
    rtc_open(tick, TICK_COUNT);
}

void configure_clock(uint8 hour, uint8 minute)
{
    time.hour = hour;
    time.min = minute;
    time.sec = 0;
    rtc_puttime(&time);
}

void configure_date(uint8 day, uint8 month, uint8 year)
{
    time.mday = day;
    time.mon = month;
    time.year = year;
    rtc_puttime(&time);
}

__attribute__((interrupt("IRQ"))) void tick(void)
{
    // Left pending, the request would raise the interrupt again on return.
    rI_ISPC = 1u << INT_TICK;
    estado = 4;
}

void muestraTiempo(void)
{
    // Read first, because both draw calls take their values from `time`.
    rtc_gettime(&time);
    show_clock();
    show_date();
}

void cambiaTiempo(void)
{
    estado = 1;
    limpiaPantalla();
    muestraCambiaTiempo();
}
