// The bridge and zero DMA channels: reset of their registers and the opening
// and closing of their interrupt sources.
#pragma once

#include "types.h"

extern "C" {

void bdma0_init(void);
void bdma1_init(void);
void zdma0_init(void);
void zdma1_init(void);
void bdma0_open(isr_t isr);
void bdma1_open(isr_t isr);
void zdma0_open(isr_t isr);
void zdma1_open(isr_t isr);
void bdma0_close(void);
void bdma1_close(void);
void zdma0_close(void);
void zdma1_close(void);

}
