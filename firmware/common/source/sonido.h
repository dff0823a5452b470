// The phone's sounds: clips preloaded in SDRAM, played through the codec, and
// the answering-machine message recorded into and played from its region.
#pragma once

#include "types.h"

extern "C" {

void suenaTeclaPulsada(uint8 key);
void sonidoInicial(void);
void reproducirLlamada(void);
void suenaColgar(void);
void suenaOcupado(void);
void grabarContestador(void);
void reproducirContestador(void);
void cambiaVolumen(uint8 pbs);

}
