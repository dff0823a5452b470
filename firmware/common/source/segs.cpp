#include "segs.h"

// One bit per segment, lit when 0: a b c dp d e g f from bit 7 down.
#define SEGS_LATCH (*(volatile uint8 *)0x02140000)

namespace {

constexpr uint8 SEGS_BLANK = 0xFF;

const uint8 digit_patterns[10] = {
    0x12, 0x9F, 0x31, 0x15, 0x9C, 0x54, 0x50, 0x1F, 0x10, 0x1C,
};

const uint8 letter_patterns[6] = {
    0x18, 0xD0, 0x72, 0x91, 0x70, 0x78,
};

}

uint8 segs_state;

void segs_init(void)
{
    segsoff();
}

void segsoff(void)
{
    SEGS_LATCH = SEGS_BLANK;
    segs_state = 'X';
}

void segs_putchar(uint8 ch)
{
    if (ch <= 9) {
        SEGS_LATCH = digit_patterns[ch];
    } else if (ch >= 'A' && ch <= 'F') {
        SEGS_LATCH = letter_patterns[ch - 'A'];
    }
    segs_state = ch;
}

uint8 segs_status(void)
{
    return segs_state;
}
