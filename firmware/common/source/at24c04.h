// The AT24C04 serial EEPROM on IIC: 512 bytes in two blocks of 256.
#pragma once

#include "types.h"

extern "C" {

void at24c04_load(uint8 *buffer);
void at24c04_store(uint8 *buffer);
void at24c04_bytewrite(uint16 addr, uint8 data);
void at24c04_byteRead(uint16 addr, uint8 *data);
void at24c04_clear(void);

}
