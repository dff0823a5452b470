#include "at24c04.h"

#include "iic.h"

namespace {

// Device address byte 1010 A2 A1 P0 R/W, with A2 = A1 = 0 on this board; P0
// is the block, address bit 8.
constexpr uint8 DEVICE_WRITE = 0xA0;
constexpr uint8 DEVICE_READ = 0xA1;

constexpr uint16 CHIP_SIZE = 512;
constexpr uint16 PAGE_SIZE = 16;
constexpr uint16 PAGES = CHIP_SIZE / PAGE_SIZE;

uint8 block_of(uint16 addr)
{
    return static_cast<uint8>((addr >> 8) & 1);
}

uint8 word_of(uint16 addr)
{
    return static_cast<uint8>(addr & 0xFF);
}

// START, the block in write mode and the word address: sets the chip's
// address counter, for a write or before a read.
void address_chip(uint16 addr)
{
    iic_putByte_start(static_cast<uint8>(DEVICE_WRITE | block_of(addr) << 1));
    iic_putByte(word_of(addr));
}

// One page write of bytes[0..PAGE_SIZE-1] from chip address first; the STOP
// is followed by the 5 ms wait that covers the chip's write cycle, which is
// not polled for.
void write_page(uint16 first, const uint8 *bytes)
{
    address_chip(first);
    for (uint16 k = 0; k < PAGE_SIZE - 1; ++k) {
        iic_putByte(bytes[k]);
    }
    iic_putByte_stop(bytes[PAGE_SIZE - 1]);
}

}

// One random-address read, then a sequential read of the rest: the chip's
// address counter runs on from block 0 into block 1, so the bytes arrive in
// buffer order.
void at24c04_load(uint8 *buffer)
{
    address_chip(0);
    iic_getByte_start(DEVICE_READ);
    for (uint16 n = 0; n < CHIP_SIZE - 1; ++n) {
        buffer[n] = iic_getByte();
    }
    buffer[CHIP_SIZE - 1] = iic_getByte_stop(1);
}

// Page by page.
void at24c04_store(uint8 *buffer)
{
    for (uint16 bloque = 0; bloque < PAGES; ++bloque) {
        write_page(bloque * PAGE_SIZE, buffer + bloque * PAGE_SIZE);
    }
}

void at24c04_bytewrite(uint16 addr, uint8 data)
{
    address_chip(addr);
    iic_putByte_stop(data);
}

void at24c04_byteRead(uint16 addr, uint8 *data)
{
    address_chip(addr);
    iic_getByte_start(static_cast<uint8>(DEVICE_READ | block_of(addr) << 1));
    *data = iic_getByte_stop(1);
}

// Page by page as a store does, every page from the same sixteen zeros.
void at24c04_clear(void)
{
    const uint8 zeros[PAGE_SIZE] = {};
    for (uint16 bloque = 0; bloque < PAGES; ++bloque) {
        write_page(bloque * PAGE_SIZE, zeros);
    }
}
