#include "iis.h"

#include "dma.h"
#include "s3c44b0x.h"
#include "system.h"

#define rIISCON REG32(0x01D18000)
#define rIISMOD REG32(0x01D18004)
#define rIISPSR REG32(0x01D18008)
#define rIISFCON REG32(0x01D1800C)

namespace {

constexpr uint32 IISFIF_ADDRESS = 0x01D18010;

// IISCON.
constexpr uint32 IISCON_START = 1u << 0;
constexpr uint32 IISCON_TX_DMA_PRESCALER = 0x22;
constexpr uint32 IISCON_RX_DMA_PRESCALER = 0x12;
// IISMOD: master, left channel while LRCK is low, IIS format, 16 bits per
// channel, CODECLK 256 fs, bit clock 32 fs; bits 7..6 the transfer mode.
constexpr uint32 IISMOD_IDLE = 0x009;
constexpr uint32 IISMOD_MODE = 3u << 6;
constexpr uint32 IISMOD_TRANSMIT = 2u << 6;
constexpr uint32 IISMOD_RECEIVE = 1u << 6;
// Both prescalers divide MCLK by 8: 8 MHz on CODECLK, 31 250 frames/s.
constexpr uint32 IISPSR_DIV8 = 0x77;
// IISFCON: FIFO enabled and served by DMA.
constexpr uint32 IISFCON_TX_DMA = 0xA00;
constexpr uint32 IISFCON_RX_DMA = 0x500;

// BDISRC0/BDIDES0 bits 31..28: half-words, incrementing (memory side) or
// fixed (IISFIF), and the direction in the destination register.
constexpr uint32 BDMA_HALFWORD_INC = 0x50000000;
constexpr uint32 BDMA_FIFO = 0x70000000 | IISFIF_ADDRESS;
constexpr uint32 BDMA_TO_MEMORY_INC = 0x90000000;
// BDICNT0: IIS requests, interrupt at terminal count, no auto-reload, enabled.
constexpr uint32 BDICNT_IIS_TC_ENABLE = 0x44D00000;

// PCONC bits 7..0: PC0..PC3 in their IIS functions; PUPC: pull-ups off on
// PC0, PC1, PC3 and kept on IISDI (PC2); PCONE bits 17..16: PE8 as CODECLK.
constexpr uint32 PCONC_IIS = 0xFF;
constexpr uint32 PUPC_IIS_MASK = 0xF;
constexpr uint32 PUPC_IIS = 0xB;
constexpr uint32 PCONE_PE8_MASK = 3u << 16;
constexpr uint32 PCONE_PE8_CODECLK = 2u << 16;
constexpr uint32 PUPE_PE8 = 1u << 8;

// 1 while a transfer runs; cleared by the BDMA0 handler.
volatile uint8 state;

// The count field has 20 bits: the largest whole number of frames (a left and
// a right half-word) it holds, so that parts of a long buffer keep the channels
// in place.
constexpr uint32 BDMA_COUNT_MAX = 0xFFFFC;

void iis_run(uint32 mode, uint32 fcon, uint32 con, uint32 source, uint32 destination, uint32 lenght)
{
    rIISMOD = (rIISMOD & ~IISMOD_MODE) | mode;
    rIISFCON = fcon;
    rIISCON = con;
    rBDISRC0 = source;
    rBDIDES0 = destination;
    rBDCON0 = 0;
    rBDICNT0 = lenght | BDICNT_IIS_TC_ENABLE;
    // Set before the start, so that an end that comes at once is not lost.
    state = 1;
    rIISCON = rIISCON | IISCON_START;
    while (state != 0) {
    }
}

// A count of 0, an odd byte or a length beyond the count field would start a
// channel that never reaches its terminal count or corrupt BDICNT0's control
// bits: whole half-words only, nothing for none, and longer buffers in
// several runs, each stepping on through memory.
void iis_transfer(uint32 mode, uint32 fcon, uint32 con, uint32 source, uint32 destination, uint32 lenght,
                  bool from_memory)
{
    lenght &= ~1u;
    while (lenght != 0) {
        const uint32 part = lenght < BDMA_COUNT_MAX ? lenght : BDMA_COUNT_MAX;
        iis_run(mode, fcon, con, source, destination, part);
        if (from_memory) {
            source += part;
        } else {
            destination += part;
        }
        lenght -= part;
    }
}

}

void iis_init(void)
{
    rPCONC = rPCONC | PCONC_IIS;
    rPUPC = (rPUPC & ~PUPC_IIS_MASK) | PUPC_IIS;
    rPCONE = (rPCONE & ~PCONE_PE8_MASK) | PCONE_PE8_CODECLK;
    rPUPE = rPUPE | PUPE_PE8;
    rIISPSR = IISPSR_DIV8;
    rIISMOD = IISMOD_IDLE;
    rIISFCON = 0;
    rIISCON = 0;
    bdma0_init();
    bdma0_open(isr_bdma0);
    state = 0;
}

void iis_putSamples(uint16 *buffer, uint32 lenght)
{
    iis_transfer(IISMOD_TRANSMIT, IISFCON_TX_DMA, IISCON_TX_DMA_PRESCALER,
                 reinterpret_cast<uint32>(buffer) | BDMA_HALFWORD_INC, BDMA_FIFO, lenght, true);
}

void iis_getSamples(uint16 *buffer, uint32 lenght)
{
    iis_transfer(IISMOD_RECEIVE, IISFCON_RX_DMA, IISCON_RX_DMA_PRESCALER, BDMA_FIFO,
                 reinterpret_cast<uint32>(buffer) | BDMA_TO_MEMORY_INC, lenght, false);
}

void iis_stop(void)
{
    rIISCON = rIISCON & ~IISCON_START;
    state = 0;
}

__attribute__((interrupt("IRQ"))) void isr_bdma0(void)
{
    iis_stop();
    rI_ISPC = 1u << INT_BDMA0;
}
