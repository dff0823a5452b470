// Board start-up, the boot monitor's ISR slot table and the fatal-trap handlers.
#pragma once

#include "types.h"

// The boot monitor dispatches every exception and interrupt source through a
// table of handler addresses in RAM; a handler is installed by writing its
// address into the source's slot. The reset slot (0x0C7FFF00) and the
// reserved slot (0x0C7FFF14) belong to the monitor.
constexpr uint32 ISR_SLOT_UNDEF = 0x0C7FFF04;
constexpr uint32 ISR_SLOT_SWI = 0x0C7FFF08;
constexpr uint32 ISR_SLOT_PABORT = 0x0C7FFF0C;
constexpr uint32 ISR_SLOT_DABORT = 0x0C7FFF10;
constexpr uint32 ISR_SLOT_IRQ = 0x0C7FFF18;
constexpr uint32 ISR_SLOT_FIQ = 0x0C7FFF1C;

// Slot of the interrupt source whose INTMSK bit is `source` (INT_... in s3c44b0x.h).
constexpr uint32 isr_slot(uint32 source)
{
    return 0x0C7FFF20 + 4 * source;
}

inline void isr_install(uint32 slot, isr_t handler)
{
    *reinterpret_cast<isr_t volatile *>(slot) = handler;
}

// Installs `isr` for the interrupt source `source` (INT_...) and lets its
// requests through: the handler into the slot, a stale request and the global
// bit cleared in I_ISPC, then the source and the global mask bit cleared in
// INTMSK.
void isr_open(uint32 source, isr_t isr);

// Masks `source` again and gives its slot back to its fatal-trap handler.
void isr_close(uint32 source, isr_t fatal_trap);

extern "C" {

// Brings the board from the monitor's state to the phone's: watchdog off,
// 64 MHz clock, cache off, interrupt controller in vectored mode, every slot
// holding its fatal-trap handler, the ports set up, then every driver
// initialised. Called once, first thing, by main.
void sys_init(void);

// Pin functions, pull-ups and external-interrupt triggers of every port.
// Writes no port data register.
void port_init(void);

// Writes every fatal-trap handler into its source's slot, TICK first.
void install_dummy_isr(void);

// Fatal-trap handlers: each prints "Fatal error" and its source on UART0,
// lights the left LED and halts without clearing its source.
void ISR_UNDEF_dummy(void);
void ISR_SWI_dummy(void);
void ISR_PABORT_dummy(void);
void ISR_DABORT_dummy(void);
void ISR_IRQ_dummy(void);
void ISR_FIQ_dummy(void);
void ISR_ADC_dummy(void);
void ISR_RTC_dummy(void);
void ISR_UTXD1_dummy(void);
void ISR_UTXD0_dummy(void);
void ISR_SIO_dummy(void);
void ISR_IIC_dummy(void);
void ISR_URXD1_dummy(void);
void ISR_URXD0_dummy(void);
void ISR_TIMER5_dummy(void);
void ISR_TIMER4_dummy(void);
void ISR_TIMER3_dummy(void);
void ISR_TIMER2_dummy(void);
void ISR_TIMER1_dummy(void);
void ISR_TIMER0_dummy(void);
void ISR_UERR01_dummy(void);
void ISR_WDT_dummy(void);
void ISR_BDMA1_dummy(void);
void ISR_BDMA0_dummy(void);
void ISR_ZDMA1_dummy(void);
void ISR_ZDMA0_dummy(void);
void ISR_TICK_dummy(void);
void ISR_PB_dummy(void);
void ISR_EINT3_dummy(void);
void ISR_EINT2_dummy(void);
void ISR_EINT1_dummy(void);
void ISR_EINT0_dummy(void);

}
