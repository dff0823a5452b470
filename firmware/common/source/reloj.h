// Clock keeping: the start-up time and date, the RTC tick that sends the loop
// to the clock refresh, and the operations that read and set the clock.
#pragma once

#include "types.h"

extern "C" {

// The date and time as last read from, or about to be written to, the RTC.
// Only the main loop touches it.
extern rtc_time_t time;

// 12:29:00 on 12-6-13, then the tick every 69/128 s.
void reloj_init(void);
// Hour and minute, seconds 0; the date as `time` holds it.
void configure_clock(uint8 hour, uint8 minute);
// Day, month and two-digit year; the time of day as `time` holds it.
void configure_date(uint8 day, uint8 month, uint8 year);
// TICK: sends the loop to the clock refresh (4) whatever it was doing.
void tick(void);
// Reads the RTC and redraws the clock and the date.
void muestraTiempo(void);
// The time-setting dialogue, with the keypad handler kept out of estado.
void cambiaTiempo(void);

}
