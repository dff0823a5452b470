// S3C44B0X registers that several drivers share: the interrupt controller and
// the I/O ports. Registers that belong to one driver are defined in that driver.
#pragma once

#include "types.h"

#define REG32(addr) (*(volatile uint32 *)(addr))

// Interrupt controller.
#define rINTCON REG32(0x01E00000)
#define rINTPND REG32(0x01E00004)
#define rINTMOD REG32(0x01E00008)
#define rINTMSK REG32(0x01E0000C)
#define rI_PSLV REG32(0x01E00010)
#define rI_PMST REG32(0x01E00014)
#define rI_ISPC REG32(0x01E00024)

// Bit of each interrupt source in INTMSK, INTPND and I_ISPC.
enum : uint32 {
    INT_ADC = 0,
    INT_RTC = 1,
    INT_UTXD1 = 2,
    INT_UTXD0 = 3,
    INT_SIO = 4,
    INT_IIC = 5,
    INT_URXD1 = 6,
    INT_URXD0 = 7,
    INT_TIMER5 = 8,
    INT_TIMER4 = 9,
    INT_TIMER3 = 10,
    INT_TIMER2 = 11,
    INT_TIMER1 = 12,
    INT_TIMER0 = 13,
    INT_UERR01 = 14,
    INT_WDT = 15,
    INT_BDMA1 = 16,
    INT_BDMA0 = 17,
    INT_ZDMA1 = 18,
    INT_ZDMA0 = 19,
    INT_TICK = 20,
    INT_PB = 21,
    INT_EINT3 = 22,
    INT_EINT2 = 23,
    INT_EINT1 = 24,
    INT_EINT0 = 25,
};

// INTMSK bit 26 masks every source at once; it belongs to no source and has
// no slot.
constexpr uint32 INT_GLOBAL = 26;

// I/O ports.
#define rPCONA REG32(0x01D20000)
#define rPDATA REG32(0x01D20004)
#define rPCONB REG32(0x01D20008)
#define rPDATB REG32(0x01D2000C)
#define rPCONC REG32(0x01D20010)
#define rPUPC REG32(0x01D20018)
#define rPCOND REG32(0x01D2001C)
#define rPUPD REG32(0x01D20024)
#define rPCONE REG32(0x01D20028)
#define rPDATE REG32(0x01D2002C)
#define rPUPE REG32(0x01D20030)
#define rPCONF REG32(0x01D20034)
#define rPUPF REG32(0x01D2003C)
#define rPCONG REG32(0x01D20040)
#define rPDATG REG32(0x01D20044)
#define rPUPG REG32(0x01D20048)
#define rSPUCR REG32(0x01D2004C)
#define rEXTINT REG32(0x01D20050)

// Bridge DMA channel 0: control, source, destination and count.
constexpr uint32 BDMA0_BASE = 0x01F80000;
#define rBDCON0 REG32(BDMA0_BASE + 0x0)
#define rBDISRC0 REG32(BDMA0_BASE + 0x4)
#define rBDIDES0 REG32(BDMA0_BASE + 0x8)
#define rBDICNT0 REG32(BDMA0_BASE + 0xC)
