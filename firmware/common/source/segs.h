// One-digit seven-segment display behind a write-only latch on external bus
// bank 1.
#pragma once

#include "types.h"

extern "C" {

// Last character passed to segs_putchar, or 'X' once the display is blanked.
extern uint8 segs_state;

// Display blank.
void segs_init(void);
void segsoff(void);
// Shows the numbers 0..9 and the letters 'A'..'F'; any other character leaves
// the display as it is but is still remembered in segs_state.
void segs_putchar(uint8 ch);
uint8 segs_status(void);

}
