#include "system.h"

#include "iic.h"
#include "iis.h"
#include "lcd.h"
#include "leds.h"
#include "reloj.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "segs.h"
#include "teclado.h"
#include "timers.h"
#include "ts.h"
#include "uart.h"
#include "uda1341ts.h"

#define rWTCON REG32(0x01D30000)
#define rPLLCON REG32(0x01D80000)
#define rCLKSLOW REG32(0x01D80008)
#define rLOCKTIME REG32(0x01D8000C)
#define rSBUSCON REG32(0x01C40000)
#define rSYSCFG REG32(0x01C00000)

void sys_init(void)
{
    rWTCON = 0x00000000;
    // Only the RTC tick is left unmasked, the global mask bit is clear.
    rINTMSK = 0x03EFFFFF;
    // MCLK = (0x38 + 8) x 8 MHz / ((2 + 2) x 2^1) = 64 MHz.
    rPLLCON = 0x00038021;
    rCLKSLOW = 0x00000008;
    rLOCKTIME = 0x00000FFF;
    // Fixed bus priority: LCD DMA, ZDMA, BDMA, external bus request.
    rSBUSCON = 0x8000001B;
    // Cache and write buffer off.
    rSYSCFG = 0x00000000;
    rI_PMST = 0x00001F1B;
    rI_PSLV = 0x1B1B1B1B;
    rINTMOD = 0x00000000;
    install_dummy_isr();
    // INTPND is read only: pending requests are cleared through I_ISPC.
    // Sources 0 (ADC) to 13 (TIMER0) only.
    rI_ISPC = 0x00003FFF;
    // Vectored mode, IRQ on, FIQ off.
    rINTCON = 0x00000001;
    port_init();

    leds_init();
    segs_init();
    uart0_init();
    rtc_init();
    timers_init();
    lcd_init();
    iic_init();
    iis_init();
    uda1341ts_init();
    ts_init();
    reloj_init();
    // The keypad is live last, once everything its handler wakes is ready.
    teclado_init();
}

void port_init(void)
{
    rPCONA = 0x000000FE;
    rPCONB = 0x0000014F;
    rPCONC = 0x4FF055FF;
    rPCOND = 0x0000AAAA;
    rPCONE = 0x000255A9;
    rPCONF = 0x0000251A;
    rPCONG = 0x0000F5FF;
    // EINT1, EINT2, EINT6, EINT7 on the falling edge; the others low level.
    rEXTINT = 0x22000220;
    rSPUCR = 0x00000007;
    // A set bit switches that pin's pull-up off.
    rPUPC = 0x000094FB;
    rPUPD = 0x000000FF;
    rPUPE = 0x000001FB;
    rPUPF = 0x00000074;
    rPUPG = 0x00000030;
}

namespace {

struct slot_handler {
    uint32 slot;
    isr_t handler;
};

// TICK comes first: it is the one source left unmasked while the table is
// being filled.
const slot_handler fatal_traps[] = {
    {isr_slot(INT_TICK), ISR_TICK_dummy},
    {ISR_SLOT_UNDEF, ISR_UNDEF_dummy},
    {ISR_SLOT_SWI, ISR_SWI_dummy},
    {ISR_SLOT_PABORT, ISR_PABORT_dummy},
    {ISR_SLOT_DABORT, ISR_DABORT_dummy},
    {ISR_SLOT_IRQ, ISR_IRQ_dummy},
    {ISR_SLOT_FIQ, ISR_FIQ_dummy},
    {isr_slot(INT_ADC), ISR_ADC_dummy},
    {isr_slot(INT_RTC), ISR_RTC_dummy},
    {isr_slot(INT_UTXD1), ISR_UTXD1_dummy},
    {isr_slot(INT_UTXD0), ISR_UTXD0_dummy},
    {isr_slot(INT_SIO), ISR_SIO_dummy},
    {isr_slot(INT_IIC), ISR_IIC_dummy},
    {isr_slot(INT_URXD1), ISR_URXD1_dummy},
    {isr_slot(INT_URXD0), ISR_URXD0_dummy},
    {isr_slot(INT_TIMER5), ISR_TIMER5_dummy},
    {isr_slot(INT_TIMER4), ISR_TIMER4_dummy},
    {isr_slot(INT_TIMER3), ISR_TIMER3_dummy},
    {isr_slot(INT_TIMER2), ISR_TIMER2_dummy},
    {isr_slot(INT_TIMER1), ISR_TIMER1_dummy},
    {isr_slot(INT_TIMER0), ISR_TIMER0_dummy},
    {isr_slot(INT_UERR01), ISR_UERR01_dummy},
    {isr_slot(INT_WDT), ISR_WDT_dummy},
    {isr_slot(INT_BDMA1), ISR_BDMA1_dummy},
    {isr_slot(INT_BDMA0), ISR_BDMA0_dummy},
    {isr_slot(INT_ZDMA1), ISR_ZDMA1_dummy},
    {isr_slot(INT_ZDMA0), ISR_ZDMA0_dummy},
    {isr_slot(INT_PB), ISR_PB_dummy},
    {isr_slot(INT_EINT3), ISR_EINT3_dummy},
    {isr_slot(INT_EINT2), ISR_EINT2_dummy},
    {isr_slot(INT_EINT1), ISR_EINT1_dummy},
    {isr_slot(INT_EINT0), ISR_EINT0_dummy},
};

// The source's request is left pending and nothing returns, so the message
// stays the last console output and the left LED stays lit until reset.
[[noreturn]] void fatal_trap(const char *message)
{
    uart0_printf(text(message));
    led_on('l');
    for (;;) {
    }
}

}

void isr_open(uint32 source, isr_t isr)
{
    isr_install(isr_slot(source), isr);
    rI_ISPC = 1u << source;
    rI_ISPC = 1u << INT_GLOBAL;
    rINTMSK = rINTMSK & ~((1u << source) | (1u << INT_GLOBAL));
}

void isr_close(uint32 source, isr_t fatal_trap)
{
    rINTMSK = rINTMSK | (1u << source);
    isr_install(isr_slot(source), fatal_trap);
}

void install_dummy_isr(void)
{
    for (const slot_handler &entry : fatal_traps) {
        isr_install(entry.slot, entry.handler);
    }
}

#define FATAL_TRAP(name, message)                        \
    __attribute__((interrupt("IRQ"))) void name(void) \
    {                                                    \
        fatal_trap(message);                             \
    }

FATAL_TRAP(ISR_UNDEF_dummy, "Fatal error UNDEF\n")
FATAL_TRAP(ISR_SWI_dummy, "Fatal error SWI\n")
FATAL_TRAP(ISR_PABORT_dummy, "Fatal error PABORT\n")
FATAL_TRAP(ISR_DABORT_dummy, "Fatal error DABORT\n")
FATAL_TRAP(ISR_IRQ_dummy, "Fatal error IRQ\n")
FATAL_TRAP(ISR_FIQ_dummy, "Fatal error FIQ\n")
FATAL_TRAP(ISR_ADC_dummy, "Fatal error ADC\n")
FATAL_TRAP(ISR_RTC_dummy, "Fatal error RTC\n")
FATAL_TRAP(ISR_UTXD1_dummy, "Fatal error UTXD1\n")
FATAL_TRAP(ISR_UTXD0_dummy, "Fatal error UTDX0\n")
FATAL_TRAP(ISR_SIO_dummy, "Fatal error SIO\n")
FATAL_TRAP(ISR_IIC_dummy, "Fatal error TIC\n")
FATAL_TRAP(ISR_URXD1_dummy, "Fatal error URXD1\n")
FATAL_TRAP(ISR_URXD0_dummy, "Fatal errorURXD0\n")
FATAL_TRAP(ISR_TIMER5_dummy, "Fatal error TIMER5\n")
FATAL_TRAP(ISR_TIMER4_dummy, "Fatal error TIMER4\n")
FATAL_TRAP(ISR_TIMER3_dummy, "Fatal error TIMER3\n")
FATAL_TRAP(ISR_TIMER2_dummy, "Fatal error TIMER2\n")
FATAL_TRAP(ISR_TIMER1_dummy, "Fatal error TIMER1\n")
FATAL_TRAP(ISR_TIMER0_dummy, "Fatal error TIMER0\n")
FATAL_TRAP(ISR_UERR01_dummy, "Fatal error UERR01\n")
FATAL_TRAP(ISR_WDT_dummy, "Fatal error WDT\n")
FATAL_TRAP(ISR_BDMA1_dummy, "Fatal error BDMA1\n")
FATAL_TRAP(ISR_BDMA0_dummy, "Fatal error BDMA0\n")
FATAL_TRAP(ISR_ZDMA1_dummy, "Fatal error ZDMA1\n")
FATAL_TRAP(ISR_ZDMA0_dummy, "Fatal error ZDMA0\n")
FATAL_TRAP(ISR_TICK_dummy, "Fatal error TICK\n")
FATAL_TRAP(ISR_PB_dummy, "Fatal error PB\n")
FATAL_TRAP(ISR_EINT3_dummy, "Fatal error EINT3\n")
FATAL_TRAP(ISR_EINT2_dummy, "Fatal error EINT2\n")
FATAL_TRAP(ISR_EINT1_dummy, "Fatal error EINT1\n")
FATAL_TRAP(ISR_EINT0_dummy, "Fatal error EINT0\n")
