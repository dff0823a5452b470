// Fixed-width aliases shared by every module of the phone.
#pragma once

#include <stdint.h>

typedef uint8_t boolean;
typedef int8_t int8;
typedef int16_t int16;
typedef int32_t int32;
typedef int64_t int64;
typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;

// An interrupt or exception handler as the boot monitor enters it through the
// ISR slot table: no arguments, no result.
typedef void (*isr_t)(void);

// Date and time as plain numbers (not BCD), every field within 0..99.
typedef struct {
    uint8 sec;
    uint8 min;
    uint8 hour;
    uint8 mday;  // day of the month
    uint8 wday;  // day of the week
    uint8 mon;
    uint8 year;  // two digits
} rtc_time_t;

// The LCD and console functions take their texts as bytes.
inline const uint8 *text(const char *s)
{
    return reinterpret_cast<const uint8 *>(s);
}
