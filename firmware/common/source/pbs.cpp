/*
 * Polls the two buttons on port G and, on request, hands their interrupt to a caller's handler.
 * Every read goes through one pin test; the timed reads and the press measurement also occupy
 * timer 3 until they return.
 */
#include "pbs.h"

#include "s3c44b0x.h"
#include "system.h"
#include "timers.h"

namespace {

constexpr uint8 PB_NONE = 0xFF;

uint8 pb_test(void)
{
    // One read serves both tests, so they judge the same moment.
    uint32 pins = rPDATG;
    if (!(pins & PB_PG7)) {
        return PB_PG7;
    }
    if (!(pins & PB_PG6)) {
        return PB_PG6;
    }
    return PB_NONE;
}

// Checks the time-out before every test, so that a button held when the time
// runs out does not count.
uint8 pb_timeout_wait(uint16 units)
{
    timer3_start_timeout(units);
    for (;;) {
        // Zero from timer3_timeout means the time has run out.
        if (!timer3_timeout()) {
            return PB_TIMEOUT;
        }
        uint8 pb = pb_test();
        if (pb != PB_NONE) {
            return pb;
        }
    }
}

}

void pbs_init(void)
{
}

uint8 pb_getchar(void)
{
    uint8 pb;
    while ((pb = pb_test()) == PB_NONE) {
    }
    return pb;
}

void pb_wait_keydown(uint8 pb)
{
    while (rPDATG & pb) {
    }
}

void pb_wait_keyup(uint8 pb)
{
    while (!(rPDATG & pb)) {
    }
}

uint8 pb_getchartime(uint16 *ms)
{
    uint8 pb = pb_getchar();
    // Started only once the button is down, so the wait for it is not counted.
    timer3_start();
    pb_wait_keyup(pb);
    *ms = timer3_stop() / TIMER3_UNITS_PER_MS;
    return pb;
}

uint8 pb_timeout_getchar(uint16 n)
{
    // Limited before multiplying, because the product is passed on as a uint16.
    if (n > TIMER3_TIMEOUT_MAX_S) {
        n = TIMER3_TIMEOUT_MAX_S;
    }
    return pb_timeout_wait(n * TIMER3_UNITS_PER_S);
}

uint8 pb_timeout_ms_getchar(uint16 n)
{
    if (n > TIMER3_TIMEOUT_MAX_MS) {
        n = TIMER3_TIMEOUT_MAX_MS;
    }
    return pb_timeout_wait(n * TIMER3_UNITS_PER_MS);
}

void pbs_open(isr_t isr)
{
    isr_open(INT_PB, isr);
}

void pbs_close(void)
{
    isr_close(INT_PB, ISR_PB_dummy);
}
