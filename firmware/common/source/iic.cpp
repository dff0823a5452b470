#include "iic.h"

#include "s3c44b0x.h"
#include "system.h"
#include "timers.h"

#define rIICCON REG32(0x01D60000)
#define rIICSTAT REG32(0x01D60004)
#define rIICADD REG32(0x01D60008)
#define rIICDS REG32(0x01D6000C)

namespace {

// IICCON: ACK enable for received bytes; the pending flag reads 1 while a
// finished step holds the bus, and writing it 0 starts the next step.
constexpr uint32 IICCON_ACK = 1u << 7;
constexpr uint32 IICCON_PENDING = 1u << 4;
// ACK on, clock source MCLK/16, interrupt enabled (the pending flag needs
// it even when the source stays masked), divider 15: SCL = 64 MHz / 256.
constexpr uint32 IICCON_INIT = 0xAF;

// IICSTAT: written 1, bit 5 makes a START; written 0, a STOP.
constexpr uint32 IICSTAT_START = 1u << 5;
constexpr uint32 IICSTAT_SLAVE_RX = 0x10;
constexpr uint32 IICSTAT_MASTER_TX_START = 0xF0;
constexpr uint32 IICSTAT_MASTER_RX_START = 0xB0;
constexpr uint32 IICSTAT_MASTER_RX_STOP = 0x90;

// Own slave address; the controller never acts as a slave here.
constexpr uint32 IICADD_OWN = 0x08;

// The slave's write cycle after a STOP lasts 5 ms at most.
constexpr uint16 STOP_WAIT_MS = 5;

void resume()
{
    rIICCON = rIICCON & ~IICCON_PENDING;
}

void wait()
{
    while ((rIICCON & IICCON_PENDING) == 0) {
    }
}

}

void iic_init(void)
{
    rIICCON = IICCON_INIT;
    rIICSTAT = IICSTAT_SLAVE_RX;
    rIICADD = IICADD_OWN;
}

// The START goes out at the write to IICSTAT; the resume after it keeps
// every step alike.
void iic_putByte_start(uint8 byte)
{
    rIICDS = byte;
    rIICSTAT = IICSTAT_MASTER_TX_START;
    resume();
    wait();
}

void iic_putByte(uint8 byte)
{
    rIICDS = byte;
    resume();
    wait();
}

// The STOP written to IICSTAT goes out when the held bus is resumed.
void iic_putByte_stop(uint8 byte)
{
    rIICDS = byte;
    resume();
    wait();
    rIICSTAT = rIICSTAT & ~IICSTAT_START;
    resume();
    sw_delay_ms(STOP_WAIT_MS);
}

void iic_getByte_start(uint8 byte)
{
    rIICDS = byte;
    rIICSTAT = IICSTAT_MASTER_RX_START;
    resume();
    wait();
}

uint8 iic_getByte(void)
{
    resume();
    wait();
    return static_cast<uint8>(rIICDS);
}

uint8 iic_getByte_stop(int8 ack)
{
    const uint32 ack_bit = (~static_cast<uint32>(ack) & 1u) << 7;
    rIICCON = (rIICCON & ~IICCON_ACK) | ack_bit;
    resume();
    wait();
    const uint8 byte = static_cast<uint8>(rIICDS);
    rIICSTAT = IICSTAT_MASTER_RX_STOP;
    resume();
    sw_delay_ms(STOP_WAIT_MS);
    rIICCON = IICCON_INIT;
    return byte;
}

void iic_open(isr_t isr)
{
    isr_open(INT_IIC, isr);
}

void iic_close(void)
{
    isr_close(INT_IIC, ISR_IIC_dummy);
}
