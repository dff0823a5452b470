#include "main.h"

#include "system.h"

volatile uint8 estado;
volatile uint8 buffer[9];
uint8 num;
uint8 opcion;
uint8 principio;
uint8 flag;
volatile uint8 padding;

// The boot monitor starts the image at its first word, so main has a section
// of its own that the linker script puts first.
__attribute__((section(".text.main"))) int main()
{
    // 1 once the touchscreen has been calibrated, on the first entry into paint.
    [[maybe_unused]] uint8 calibrado = 0;

    sys_init();

    // estado is read once per pass and dispatched on; a state without a step
    // is simply read again.
    for (;;) {
        switch (estado) {
        }
    }
}
