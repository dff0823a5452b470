// Blocking sample transfers between SDRAM and the codec over IIS, moved by
// bridge DMA channel 0. Lengths count bytes of 16-bit samples, left and right
// alternating.
#pragma once

#include "types.h"

extern "C" {

void iis_init(void);
void iis_putSamples(uint16 *buffer, uint32 lenght);
void iis_getSamples(uint16 *buffer, uint32 lenght);
void iis_stop(void);
// The BDMA0 terminal-count handler: ends the running transfer.
void isr_bdma0(void);

}
