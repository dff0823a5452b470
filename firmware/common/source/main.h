// The telephone's state machine: the globals that its states share.
#pragma once

#include "types.h"

extern "C" {

// State code: 0 home, 1 time setting, 2 calling, 3 dialling, 4 clock,
// 6 agenda, 8 paint, 9 recording. The keypad and RTC tick handlers write it
// too.
extern volatile uint8 estado;
// The nine entries of the number being dialled or called.
extern volatile uint8 buffer[9];
// Entries already stored in buffer while dialling, 0..9.
extern uint8 num;
// Key code that the loop itself last read.
extern uint8 opcion;
// 1 once the start-up sound has been played.
extern uint8 principio;
// 5 when the user hung up the last call while it was ringing.
extern uint8 flag;
// x position of the next dialled digit's echo.
extern volatile uint8 padding;

// Writes the state a step asks the loop to enter next. The loop's next
// dispatch enters it even when a tick has written the clock refresh over it
// in between; that tick's refresh is simply left to the next tick.
void pide_estado(uint8 code);

}
