#include "timers.h"

#include "s3c44b0x.h"
#include "system.h"

#define rTCFG0 REG32(0x01D50000)
#define rTCFG1 REG32(0x01D50004)
#define rTCON REG32(0x01D50008)
#define rTCNTB3 REG32(0x01D50030)
#define rTCNTO3 REG32(0x01D50038)

// Iterations of the delay loop per millisecond and per second; zero until
// timers_init has measured them.
extern "C" {
uint32 loop_ms;
uint32 loop_s;
}

namespace {

constexpr uint32 TIMER_REGS_FIRST = 0x01D50000;
constexpr uint32 TIMER_REGS_LAST = 0x01D5004C;

// Prescaler 1 in TCFG0, shared by timers 2 and 3.
constexpr uint32 TCFG0_PRESCALER1_SHIFT = 8;
constexpr uint32 TCFG0_PRESCALER1 = 0xFFu << TCFG0_PRESCALER1_SHIFT;
// Timer 3's divider selector in TCFG1.
constexpr uint32 TCFG1_MUX3_SHIFT = 12;
constexpr uint32 TCFG1_MUX3 = 0xFu << TCFG1_MUX3_SHIFT;
// Timer 3's bits in TCON: start, manual update, output inverter, auto-reload.
constexpr uint32 TCON_T3_START = 1u << 16;
constexpr uint32 TCON_T3_UPDATE = 1u << 17;
constexpr uint32 TCON_T3_ALL = 0xFu << 16;

// MCLK / 1 / 2: 32 counts per microsecond, 32000 per millisecond.
constexpr uint32 FAST_PRESCALER = 0x00;
constexpr uint32 FAST_DIVIDER = 0x0;  // 1/2
constexpr uint16 COUNTS_PER_MS = 32000;
// MCLK / 200 / 32: one count per 0.1 ms.
constexpr uint32 SLOW_PRESCALER = 0xC7;
constexpr uint32 SLOW_DIVIDER = 0x4;  // 1/32

constexpr uint32 CALIBRATION_LOOPS = 100000;

// The one loop behind every software delay and its calibration, so that an
// iteration costs the same in all of them. The counter is volatile: it lives
// in memory and the optimiser may neither drop nor shorten the loop.
__attribute__((noinline)) void delay_loop(uint32 count)
{
    volatile uint32 i = count;
    while (i != 0) {
        --i;
    }
}

// Programs timer 3 and starts it counting down once from `count`, returning
// when the count runs. A zero count is loaded but not started: it has already
// run out, and a started zero count would never read non-zero.
void timer3_run(uint32 prescaler, uint32 divider, uint16 count)
{
    rTCFG0 = (rTCFG0 & ~TCFG0_PRESCALER1) | (prescaler << TCFG0_PRESCALER1_SHIFT);
    rTCFG1 = (rTCFG1 & ~TCFG1_MUX3) | (divider << TCFG1_MUX3_SHIFT);
    rTCNTB3 = count;
    rTCON = (rTCON & ~TCON_T3_ALL) | TCON_T3_UPDATE;
    if (count == 0) {
        rTCON = rTCON & ~TCON_T3_ALL;
        return;
    }
    rTCON = (rTCON & ~TCON_T3_ALL) | TCON_T3_START;
    while (rTCNTO3 == 0) {
    }
}

void timer_open(uint32 source, isr_t isr)
{
    isr_install(isr_slot(source), isr);
    rINTMSK = rINTMSK & ~((1u << INT_GLOBAL) | (1u << source));
    rI_ISPC = 1u << source;
    rI_ISPC = 1u << INT_GLOBAL;
}

}

void timers_init(void)
{
    for (uint32 reg = TIMER_REGS_FIRST; reg <= TIMER_REGS_LAST; reg += 4) {
        REG32(reg) = 0;
    }
    timer3_start();
    delay_loop(CALIBRATION_LOOPS);
    // n units of 0.1 ms for 100000 iterations: one iteration takes n ns.
    const uint32 n = timer3_stop();
    loop_ms = 1000000 / n;
    loop_s = loop_ms * 1000;
}

void timer3_delay_ms(uint16 n)
{
    for (uint16 i = 0; i < n; ++i) {
        timer3_run(FAST_PRESCALER, FAST_DIVIDER, COUNTS_PER_MS);
        while (rTCNTO3 != 0) {
        }
    }
}

void timer3_delay_s(uint16 n)
{
    for (uint16 i = 0; i < n; ++i) {
        timer3_start_timeout(TIMER3_UNITS_PER_S);
        while (timer3_timeout()) {
        }
    }
}

void sw_delay_ms(uint16 n)
{
    delay_loop(n * loop_ms);
}

void sw_delay_s(uint16 n)
{
    delay_loop(n * loop_s);
}

void timer3_start(void)
{
    timer3_run(SLOW_PRESCALER, SLOW_DIVIDER, 0xFFFF);
}

uint16 timer3_stop(void)
{
    rTCON = rTCON & ~TCON_T3_START;
    return static_cast<uint16>(0xFFFF - rTCNTO3);
}

void timer3_start_timeout(uint16 n)
{
    timer3_run(SLOW_PRESCALER, SLOW_DIVIDER, n);
}

uint16 timer3_timeout(void)
{
    return rTCNTO3 != 0 ? 1 : 0;
}

void timer0_open(isr_t isr)
{
    timer_open(INT_TIMER0, isr);
}

void timer1_open(isr_t isr)
{
    timer_open(INT_TIMER1, isr);
}

void timer2_open(isr_t isr)
{
    timer_open(INT_TIMER2, isr);
}

void timer3_open(isr_t isr)
{
    timer_open(INT_TIMER3, isr);
}

void timer4_open(isr_t isr)
{
    timer_open(INT_TIMER4, isr);
}

void timer5_open(isr_t isr)
{
    timer_open(INT_TIMER5, isr);
}

void timer0_close(void)
{
    isr_close(INT_TIMER0, ISR_TIMER0_dummy);
}

void timer1_close(void)
{
    isr_close(INT_TIMER1, ISR_TIMER1_dummy);
}

void timer2_close(void)
{
    isr_close(INT_TIMER2, ISR_TIMER2_dummy);
}

void timer3_close(void)
{
    isr_close(INT_TIMER3, ISR_TIMER3_dummy);
}

void timer4_close(void)
{
    isr_close(INT_TIMER4, ISR_TIMER4_dummy);
}

void timer5_close(void)
{
    isr_close(INT_TIMER5, ISR_TIMER5_dummy);
}
