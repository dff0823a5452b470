// The UDA1341TS codec: configured over L3, fed and read over IIS.
#pragma once

#include "types.h"

extern "C" {

void uda1341ts_init(void);
// volume 0..63, 63 loudest; returns when the transfer has ended.
void uda1341ts_play(uint16 *buffer, uint32 lenght, uint8 volume);
void uda1341ts_rec(uint16 *buffer, uint32 lenght);
void uda1341ts_mute(uint8 on);
// 0 idle, 1 recording, 2 playing.
uint8 uda1341ts_status(void);

}
