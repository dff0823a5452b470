// The chip's IIC controller as bus master, byte by byte; each operation
// returns when its byte is on the bus.
#pragma once

#include "types.h"

extern "C" {

void iic_init(void);
void iic_putByte_start(uint8 byte);
void iic_putByte(uint8 byte);
void iic_putByte_stop(uint8 byte);
void iic_getByte_start(uint8 byte);
uint8 iic_getByte(void);
uint8 iic_getByte_stop(int8 ack);
void iic_open(isr_t isr);
void iic_close(void);

}
