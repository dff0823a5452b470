// The chip's IIC controller as the only master on the board's bus, byte by
// byte. Each step starts the controller and polls its pending flag, so it
// returns when its byte and the ACK bit after it are on the bus; between the
// steps of one transfer the controller holds SCL low. The ACK bit is never
// examined: a byte to an absent or busy slave is lost without a word.
#pragma once

#include "types.h"

extern "C" {

// Controller idle in slave receive mode, 250 kHz bus clock, ACK enabled.
void iic_init(void);

// A write transfer: START and the slave address byte, any number of data
// bytes, the last byte with STOP and a 5 ms wait for the slave's write cycle.
void iic_putByte_start(uint8 byte);
void iic_putByte(uint8 byte);
void iic_putByte_stop(uint8 byte);

// A read transfer: START (repeated START after an open write transfer) and
// the slave address with the read bit, bytes answered with ACK, and the last
// byte, answered with no ACK when ack is 1 (the end of a read), then STOP and
// a 5 ms wait; IICCON is back at its initial value afterwards.
void iic_getByte_start(uint8 byte);
uint8 iic_getByte(void);
uint8 iic_getByte_stop(int8 ack);

// The IIC interrupt: install a handler and unmask the source, or mask it and
// put its fatal-trap handler back. The bus steps above do not use it.
void iic_open(isr_t isr);
void iic_close(void);

}
