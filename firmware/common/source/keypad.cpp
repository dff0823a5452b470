#include "keypad.h"

#include "s3c44b0x.h"
#include "system.h"
#include "timers.h"

// A byte read in bank 3 drives low the rows whose address lines A1..A4 are
// low; the columns come back active low on data bits 3..0.
#define KEYPAD_ROW(addr) (*(volatile uint8 *)(addr))

namespace {

constexpr uint8 COLUMNS = 0x0F;

constexpr uint16 DEBOUNCE_DOWN_MS = 30;
constexpr uint16 DEBOUNCE_UP_MS = 100;

struct keypad_row {
    uint32 address;
    // Code of the key of each column pattern: bit 3 low, bit 2, bit 1, bit 0.
    uint8 codes[4];
};

const keypad_row rows[] = {
    {0x060000FD, {1, 2, 3, 10}},
    {0x060000FB, {4, 5, 6, 11}},
    {0x060000F7, {7, 8, 9, 12}},
    {0x060000EF, {14, 0, 15, 13}},
};

}

void keypad_init(void)
{
}

uint8 key_getchar(void)
{
    uint8 scancode = KEYPAD_NONE;
    for (const keypad_row &row : rows) {
        switch (KEYPAD_ROW(row.address) & COLUMNS) {
        case 0x7:
            scancode = row.codes[0];
            break;
        case 0xB:
            scancode = row.codes[1];
            break;
        case 0xD:
            scancode = row.codes[2];
            break;
        case 0xE:
            scancode = row.codes[3];
            break;
        default:
            break;
        }
    }
    return scancode;
}

uint8 keypad_getchar(void)
{
    uint8 scancode;
    while ((scancode = key_getchar()) == KEYPAD_NONE) {
    }
    return scancode;
}

void keypad_wait_keydown(uint8 scancode)
{
    while (key_getchar() != scancode) {
    }
    sw_delay_ms(DEBOUNCE_DOWN_MS);
}

void keypad_wait_keyup(uint8 scancode)
{
    keypad_wait_keydown(scancode);
    while (key_getchar() == scancode) {
    }
    sw_delay_ms(DEBOUNCE_UP_MS);
}

void keypad_wait_any_keydown(void)
{
    while (key_getchar() == KEYPAD_NONE) {
    }
    sw_delay_ms(DEBOUNCE_DOWN_MS);
}

void keypad_wait_any_keyup(void)
{
    keypad_wait_any_keydown();
    while (key_getchar() != KEYPAD_NONE) {
    }
    sw_delay_ms(DEBOUNCE_UP_MS);
}

uint8 keypad_timeout_getchar(uint16 n)
{
    if (n > TIMER3_TIMEOUT_MAX_S) {
        n = TIMER3_TIMEOUT_MAX_S;
    }
    timer3_start_timeout(n * TIMER3_UNITS_PER_S);
    uint8 scancode;
    do {
        scancode = key_getchar();
    } while (scancode == KEYPAD_NONE && timer3_timeout());
    // The software delay leaves timer 3 running, so the time-out is asked
    // once more after the debounce.
    sw_delay_ms(DEBOUNCE_DOWN_MS);
    return timer3_timeout() ? scancode : KEYPAD_TIMEOUT;
}

uint8 keypad_getchartime(uint16 *ms)
{
    uint8 scancode = keypad_getchar();
    timer3_start();
    keypad_wait_keyup(scancode);
    *ms = timer3_stop() / TIMER3_UNITS_PER_MS;
    return scancode;
}

void keypad_open(isr_t isr)
{
    isr_open(INT_EINT1, isr);
}

void keypad_close(void)
{
    isr_close(INT_EINT1, ISR_EINT1_dummy);
}
