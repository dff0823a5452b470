// What the sixteen keys mean to the telephone: the keypad interrupt that wakes
// the state machine, one dialling key with its tone and echo, the erasing of
// the last dialled digit, number entry and multi-tap name entry.
//
// Key codes: 0..9 digits (letter keys in name entry), 10 erase, 11 agenda,
// 12 paint, 13 record, 14 call / hang up, 15 time setting / OK.
#pragma once

#include "types.h"

// The name field of a contact as typed: the letters, ended by a zero byte
// when there are fewer than this.
constexpr uint8 NOMBRE_MAX = 20;
// Digits of a telephone number.
constexpr uint8 NUMERO_DIGITOS = 9;

extern "C" {

// x (double-size units) of the next letter's echo in name entry, drawn at
// padding2 + 64 on row 50; of the next digit's echo in number entry, drawn at
// padding3 + 56 on row 86.
extern uint8 padding2;
extern uint8 padding3;
// The letters of the keys 0..9, in storage order: the first press shows [1],
// then [2], [0], [1] again.
extern uint8 teclas[10][3];

// Installs isr_keypad on EINT1: the keypad is live from here on.
void teclado_init(void);
// EINT1: every key press sends the loop to dialling (3), except during time
// setting (1), whose dialogue reads its own keys.
void isr_keypad(void);

// Reads one dialling key (waits for its release, plays its tone). A digit is
// echoed at (padding, 100) and returned, with estado 3. Keys 11, 12, 13 and 15
// request the agenda, paint, recording and time setting and give 0xFF; 10 and
// 14 are returned as they are.
uint8 muestraTeclaPulsada(void);
// Waits until no key is down, then at most n seconds for a new press, as
// keypad_timeout_getchar: a key held is taken once, not on every read.
uint8 pulsacionNueva(uint16 n);
// Reads one key with its tone and returns its code 0..15; draws nothing.
uint8 cogeNumero(void);
// Blanks the last echoed digit and moves the echo back; at the first cell
// there is nothing to blank and it stays.
void borraTecla(void);

// Number entry, ended by OK: digit values 0..9 into numero[0..8], echoed on
// row 86; erase takes back the last digit. Positions not typed keep what they
// held. No tone. A key held from before the entry is not taken.
void dameNumTelf(uint8 *numero);
// Multi-tap name entry, ended by OK pressed twice: at most NOMBRE_MAX letters
// into nombre, echoed on row 50. Each press is one step of a key's letters,
// however long it is held. No terminator is written, but an erased letter's
// byte is cleared: a field cleared first holds the name zero-ended. Erase
// stops at the first cell. Keys 11..14 have no letters and are ignored, as
// are new letters once the field is full.
void tecladoAlfanumerico(uint8 *nombre);

}
