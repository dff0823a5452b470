#include "rtc.h"

#include "s3c44b0x.h"
#include "system.h"

#define rRTCCON REG32(0x01D70040)
#define rRTCALM REG32(0x01D70050)
#define rALMSEC REG32(0x01D70054)
#define rALMMIN REG32(0x01D70058)
#define rALMHOUR REG32(0x01D7005C)
#define rALMDAY REG32(0x01D70060)
#define rALMMON REG32(0x01D70064)
#define rALMYEAR REG32(0x01D70068)
#define rRTCRST REG32(0x01D7006C)
#define rBCDSEC REG32(0x01D70070)
#define rBCDMIN REG32(0x01D70074)
#define rBCDHOUR REG32(0x01D70078)
// Day of the month.
#define rBCDDAY REG32(0x01D7007C)
// Day of the week.
#define rBCDDATE REG32(0x01D70080)
#define rBCDMON REG32(0x01D70084)
#define rBCDYEAR REG32(0x01D70088)
#define rTICNT REG32(0x01D7008C)

namespace {

// Opens the time and alarm registers to writes.
constexpr uint32 RTCCON_RTCEN = 0x01;
constexpr uint32 TICNT_ENABLE = 0x80;
constexpr uint32 TICNT_COUNT = 0x7F;

// The time registers follow the fields of rtc_time_t: field i at TIME_REGS + 4 i.
constexpr uint32 TIME_REGS = 0x01D70070;
constexpr uint8 rtc_time_t::*TIME_FIELDS[] = {
    &rtc_time_t::sec, &rtc_time_t::min, &rtc_time_t::hour, &rtc_time_t::mday,
    &rtc_time_t::wday, &rtc_time_t::mon, &rtc_time_t::year,
};
constexpr uint32 TIME_FIELD_COUNT = sizeof TIME_FIELDS / sizeof TIME_FIELDS[0];

uint32 to_bcd(uint8 v)
{
    return (v / 10 % 10) * 16 + v % 10;
}

uint8 from_bcd(uint32 b)
{
    return static_cast<uint8>(((b >> 4) & 0xF) * 10 + (b & 0xF));
}

}

void rtc_init(void)
{
    rTICNT = 0x00;
    rRTCALM = 0x00;
    rRTCRST = 0x00;
    rRTCCON = RTCCON_RTCEN;
    rBCDSEC = 0x00;
    rALMSEC = 0x00;
    rBCDMIN = 0x00;
    rALMMIN = 0x00;
    rBCDHOUR = 0x00;
    rALMHOUR = 0x00;
    rBCDDAY = 0x01;
    rALMDAY = 0x00;
    rBCDDATE = 0x03;
    rBCDMON = 0x01;
    rALMMON = 0x00;
    rBCDYEAR = 0x13;
    rALMYEAR = 0x00;
    rRTCCON = 0x00;
}

void rtc_puttime(rtc_time_t *rtc_time)
{
    rRTCCON = RTCCON_RTCEN;
    for (uint32 i = 0; i < TIME_FIELD_COUNT; ++i) {
        REG32(TIME_REGS + 4 * i) = to_bcd(rtc_time->*TIME_FIELDS[i]);
    }
    rRTCCON = 0x00;
}

void rtc_gettime(rtc_time_t *rtc_time)
{
    rRTCCON = RTCCON_RTCEN;
    // The clock counts on while the fields are read one after the other; a
    // carry between two reads would mix fields from before and after it. The
    // seconds reading the same after the other fields proves none came.
    uint32 sec;
    do {
        sec = rBCDSEC;
        rtc_time->sec = from_bcd(sec);
        for (uint32 i = 1; i < TIME_FIELD_COUNT; ++i) {
            rtc_time->*TIME_FIELDS[i] = from_bcd(REG32(TIME_REGS + 4 * i));
        }
    } while (rBCDSEC != sec);
    rRTCCON = 0x00;
}

void rtc_open(isr_t isr, uint8 tick_count)
{
    isr_install(isr_slot(INT_TICK), isr);
    rI_ISPC = 1u << INT_TICK;
    rINTMSK = rINTMSK & ~((1u << INT_GLOBAL) | (1u << INT_TICK));
    rTICNT = tick_count & TICNT_COUNT;
    rTICNT = rTICNT | TICNT_ENABLE;
}

void rtc_close(void)
{
    rTICNT = 0x00;
    rINTMSK = rINTMSK | (1u << INT_TICK);
    rINTMSK = rINTMSK | (1u << INT_GLOBAL);
    isr_install(isr_slot(INT_TICK), nullptr);
}
