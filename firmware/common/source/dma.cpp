#include "dma.h"

#include "s3c44b0x.h"
#include "system.h"

namespace {

// The four registers that set a channel up, in the order they are cleared.
struct dma_channel {
    uint32 control;
    uint32 source;
    uint32 destination;
    uint32 count;
};

constexpr dma_channel BDMA0 = {BDMA0_BASE, BDMA0_BASE + 4, BDMA0_BASE + 8, BDMA0_BASE + 12};
constexpr dma_channel BDMA1 = {0x01F80020, 0x01F80024, 0x01F80028, 0x01F8002C};
constexpr dma_channel ZDMA0 = {0x01E80000, 0x01E80004, 0x01E80008, 0x01E8000C};
constexpr dma_channel ZDMA1 = {0x01E80020, 0x01E80024, 0x01E80028, 0x01E8002C};

void dma_init(const dma_channel &channel)
{
    REG32(channel.control) = 0;
    REG32(channel.source) = 0;
    REG32(channel.destination) = 0;
    REG32(channel.count) = 0;
}

// A stale request is dropped before the source and the global bit are
// unmasked, so that an old terminal count does not reach the new handler.
void dma_open(uint32 source, isr_t isr)
{
    isr_install(isr_slot(source), isr);
    rI_ISPC = 1u << source;
    rINTMSK = rINTMSK & ~((1u << INT_GLOBAL) | (1u << source));
}

}

void bdma0_init(void)
{
    dma_init(BDMA0);
}

void bdma1_init(void)
{
    dma_init(BDMA1);
}

void zdma0_init(void)
{
    dma_init(ZDMA0);
}

void zdma1_init(void)
{
    dma_init(ZDMA1);
}

void bdma0_open(isr_t isr)
{
    dma_open(INT_BDMA0, isr);
}

void bdma1_open(isr_t isr)
{
    dma_open(INT_BDMA1, isr);
}

void zdma0_open(isr_t isr)
{
    dma_open(INT_ZDMA0, isr);
}

void zdma1_open(isr_t isr)
{
    dma_open(INT_ZDMA1, isr);
}

void bdma0_close(void)
{
    isr_close(INT_BDMA0, ISR_BDMA0_dummy);
}

void bdma1_close(void)
{
    isr_close(INT_BDMA1, ISR_BDMA1_dummy);
}

void zdma0_close(void)
{
    isr_close(INT_ZDMA0, ISR_ZDMA0_dummy);
}

void zdma1_close(void)
{
    isr_close(INT_ZDMA1, ISR_ZDMA1_dummy);
}
