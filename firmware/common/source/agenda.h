// The contact agenda: up to six contacts (name and nine-digit number) kept in
// the AT24C04 as one 512-byte image, browsed, added, formatted and called.
//
// Image layout (offset n is EEPROM byte n):
//   32*k + 0..15   name of contact k: spaces and a..z, ended by the first
//                  other byte (a 16-letter name by the digits that follow)
//   32*k + 16..24  its number, nine ASCII digits
//   32*k + 25..31  not used, left as found
//   496            contact count; above 15 marks an unformatted image
//   497            offset at which the next contact is written (32 * count)
//   498..511       not used, left as found
#pragma once

#include "teclado.h"
#include "types.h"

constexpr uint8 AGENDA_CONTACTOS = 6;

// A contact as it is typed (RAM only): the multi-tap letters, zero-ended when
// shorter than the field, and the digit values 0..9.
typedef struct {
    uint8 nombre[NOMBRE_MAX];
    uint8 numero[NUMERO_DIGITOS];
} tContacto;

extern "C" {

// Runs the menu: 1 add, 2 next, 8 previous, 12 format, 14 call the contact
// shown (estado 2, buffer filled with its digits), 10 back (estado 0).
// Returns 0.
uint8 muestraMenuAgenda(void);
// Draws contact i when its record is valid; otherwise leaves the screen as it
// is.
void muestraContacto(uint8 i);
// The entry dialogue for a new contact, stored and written to the EEPROM.
void agregaContacto(void);
// The byte stored in the image for a typed character: space and a..z as they
// are, n for the n with tilde, c for anything else.
uint8 traduce(uint8 key);

}
