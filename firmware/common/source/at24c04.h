// The AT24C04 serial EEPROM on IIC: 512 bytes in two blocks of 256, chip
// address n in block n >> 8 at word address n & 0xFF. Every operation
// returns when its last transfer, with its 5 ms closing wait, is over; none
// can tell whether the chip answered.
#pragma once

#include "types.h"

extern "C" {

// The whole chip to or from buffer[0..511], buffer index n being chip
// address n. A store rewrites all 32 pages of 16 bytes.
void at24c04_load(uint8 *buffer);
void at24c04_store(uint8 *buffer);

// One byte at chip address addr (0..511).
void at24c04_bytewrite(uint16 addr, uint8 data);
void at24c04_byteRead(uint16 addr, uint8 *data);

// Writes 0x00 to all 512 bytes.
void at24c04_clear(void);

}
