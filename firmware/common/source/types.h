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
