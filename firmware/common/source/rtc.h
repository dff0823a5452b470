// The chip's real-time clock: the date and time kept in BCD by the hardware,
// read and written here as plain numbers, and the tick interrupt the clock
// display runs on.
#pragma once

#include "types.h"

extern "C" {

// Default date 00:00:00, day 1, weekday 3, month 1, year 13; tick and alarm off.
void rtc_init(void);

// Sets the clock from the seven fields. A field above 99 has no two BCD digits:
// its last two decimal digits are stored.
void rtc_puttime(rtc_time_t *rtc_time);
// Fills the seven fields from the clock; when a carry comes while the fields
// are read, they are read again, so that they never mix the two sides of it.
void rtc_gettime(rtc_time_t *rtc_time);

// Installs `isr` for the tick and starts a tick every (n + 1)/128 s, n being
// tick_count without its bit 7.
void rtc_open(isr_t isr, uint8 tick_count);
// Stops the tick and masks every interrupt source (global mask bit set); the
// tick's slot is left holding 0, not its fatal-trap handler.
void rtc_close(void);

}
