#include "uda1341ts.h"

#include "iis.h"
#include "l3.h"

namespace {

constexpr uint8 L3_ADDRESS = 0;
constexpr uint8 L3_DATA = 1;

// The codec's device address 000101 with the register group in bits 1..0.
constexpr uint8 UDA_DATA0 = 0x14;
constexpr uint8 UDA_STATUS = 0x16;

// STATUS 0: reset (and released) with 256 fs system clock, IIS format, no DC filter.
constexpr uint8 STATUS0_RESET = 0x60;
constexpr uint8 STATUS0_RUN = 0x20;
// STATUS 1: gains 0 dB and both converters down; the DAC up; +6 dB input
// gain and the ADC up.
constexpr uint8 STATUS1_POWER_DOWN = 0x80;
constexpr uint8 STATUS1_DAC_ON = 0x81;
constexpr uint8 STATUS1_ADC_ON = 0xA2;
// DATA0: de-emphasis for 44.1 kHz and mode 10, then the extended-data byte;
// muted or not, with no de-emphasis and the flat mode.
constexpr uint8 DATA0_DEEMPHASIS = 0x92;
constexpr uint8 DATA0_EXTENDED = 0xE1;
constexpr uint8 DATA0_MUTE = 0x84;
constexpr uint8 DATA0_UNMUTE = 0x80;
// Volume codes attenuate: 0 is full level, 63 silent.
constexpr uint8 VOLUME_MAX = 0x3F;

constexpr uint8 IDLE = 0;
constexpr uint8 RECORDING = 1;
constexpr uint8 PLAYING = 2;

uint8 state;

}

void uda1341ts_init(void)
{
    L3_init();
    L3_putByte(UDA_STATUS, L3_ADDRESS);
    L3_putByte(STATUS0_RESET, L3_DATA);
    L3_putByte(STATUS0_RUN, L3_DATA);
    L3_putByte(STATUS1_POWER_DOWN, L3_DATA);
    L3_putByte(UDA_DATA0, L3_ADDRESS);
    L3_putByte(DATA0_DEEMPHASIS, L3_DATA);
    L3_putByte(DATA0_EXTENDED, L3_DATA);
    state = IDLE;
}

void uda1341ts_play(uint16 *buffer, uint32 lenght, uint8 volume)
{
    L3_putByte(UDA_DATA0, L3_ADDRESS);
    L3_putByte(VOLUME_MAX - (volume & VOLUME_MAX), L3_DATA);
    L3_putByte(UDA_STATUS, L3_ADDRESS);
    L3_putByte(STATUS1_DAC_ON, L3_DATA);
    state = PLAYING;
    iis_putSamples(buffer, lenght);
    state = IDLE;
    // Still addressed to STATUS.
    L3_putByte(STATUS1_POWER_DOWN, L3_DATA);
}

void uda1341ts_rec(uint16 *buffer, uint32 lenght)
{
    L3_putByte(UDA_STATUS, L3_ADDRESS);
    L3_putByte(STATUS1_ADC_ON, L3_DATA);
    state = RECORDING;
    iis_getSamples(buffer, lenght);
    state = IDLE;
    L3_putByte(STATUS1_POWER_DOWN, L3_DATA);
}

void uda1341ts_mute(uint8 on)
{
    L3_putByte(UDA_DATA0, L3_ADDRESS);
    L3_putByte(on != 0 ? DATA0_MUTE : DATA0_UNMUTE, L3_DATA);
}

uint8 uda1341ts_status(void)
{
    return state;
}
