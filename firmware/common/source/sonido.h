// The phone's sounds: clips preloaded in SDRAM, played through the codec, and
// the answering-machine message recorded into and played from its region.
#pragma once

#include "types.h"

extern "C" {

// Playback volume 0..63, larger is louder; every playback reads it afresh.
extern volatile uint8 vol;

void suenaTeclaPulsada(uint8 key);
void sonidoInicial(void);
void reproducirLlamada(void);
void suenaColgar(void);
void suenaOcupado(void);
void grabarContestador(void);
void reproducirContestador(void);
void cambiaVolumen(uint8 pbs);

}
