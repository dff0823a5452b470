#include "sonido.h"

#include "pbs.h"
#include "timers.h"
#include "uart.h"
#include "uda1341ts.h"

extern "C" {
volatile uint8 vol = 60;
}

namespace {

// The clips, placed in SDRAM by the loader; lengths in bytes of 16-bit
// stereo samples at 31 250 frames/s.
constexpr uint32 KEY_TONES = 0x0C400000;  // key k at KEY_TONES + k * KEY_TONE_SLOT
constexpr uint32 KEY_TONE_SLOT = 0x2000;
constexpr uint32 KEY_TONE_LENGTH = 6400;
constexpr uint32 OTHER_KEYS_TONE = 0x0C418000;  // keys 10..15 and the hang-up
constexpr uint32 STARTUP_SOUND = 0x0C41A000;
constexpr uint32 STARTUP_LENGTH = 352000;
constexpr uint32 RINGING = 0x0C4FA000;
constexpr uint32 RINGING_LENGTH = 288000;
constexpr uint32 BUSY_TONE = 0x0C56A000;
constexpr uint32 BUSY_LENGTH = 25600;
// The answering-machine message, recorded by the phone itself.
constexpr uint32 MESSAGE = 0x0C700000;
constexpr uint32 MESSAGE_LENGTH = 320000;

constexpr uint8 VOLUME_STEP = 5;
constexpr uint8 VOLUME_MAX = 63;
constexpr uint8 VOLUME_TOP = 62;  // where a step up past the maximum lands
constexpr uint16 VOLUME_PAUSE_MS = 500;

void play(uint32 address, uint32 lenght)
{
    uda1341ts_play(reinterpret_cast<uint16 *>(address), lenght, vol);
}

}

void suenaTeclaPulsada(uint8 key)
{
    if (key <= 9) {
        play(KEY_TONES + KEY_TONE_SLOT * key, KEY_TONE_LENGTH);
    } else if (key <= 15) {
        play(OTHER_KEYS_TONE, KEY_TONE_LENGTH);
    }
}

void sonidoInicial(void)
{
    play(STARTUP_SOUND, STARTUP_LENGTH);
}

void reproducirLlamada(void)
{
    play(RINGING, RINGING_LENGTH);
}

void suenaColgar(void)
{
    play(OTHER_KEYS_TONE, KEY_TONE_LENGTH);
}

void suenaOcupado(void)
{
    play(BUSY_TONE, BUSY_LENGTH);
}

void grabarContestador(void)
{
    uda1341ts_rec(reinterpret_cast<uint16 *>(MESSAGE), MESSAGE_LENGTH);
}

void reproducirContestador(void)
{
    play(MESSAGE, MESSAGE_LENGTH);
}

void cambiaVolumen(uint8 pbs)
{
    if (pbs == PB_PG6) {
        vol = vol > VOLUME_STEP ? vol - VOLUME_STEP : 0;
    } else if (pbs == PB_PG7) {
        vol = vol + VOLUME_STEP;
        if (vol > VOLUME_MAX) {
            vol = VOLUME_TOP;
        }
    }
    timer3_delay_ms(VOLUME_PAUSE_MS);
    uart0_printf(text("%i\n"), vol);
}
