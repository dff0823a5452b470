// The codec's L3 control bus, bit-banged on PA9 (data), PB4 (mode) and PB5
// (clock).
#pragma once

#include "types.h"

extern "C" {

void L3_init(void);
// mode 0: an address byte (L3MODE low); 1: a data byte (L3MODE high).
void L3_putByte(uint8 byte, uint8 mode);

}
