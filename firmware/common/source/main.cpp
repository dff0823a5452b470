#include "main.h"

#include "agenda.h"
#include "keypad.h"
#include "lcd.h"
#include "pantalla.h"
#include "reloj.h"
#include "sonido.h"
#include "system.h"
#include "teclado.h"
#include "timers.h"
#include "ts.h"

volatile uint8 estado;
volatile uint8 buffer[9];
uint8 num;
uint8 opcion;
uint8 principio;
uint8 flag;
volatile uint8 padding;

namespace {

constexpr uint8 KEY_ERASE = 10;
constexpr uint8 KEY_CALL = 14;
constexpr uint8 HUNG_UP = 5;
constexpr uint8 INK = 15;
constexpr uint8 RINGS = 2;

// The state a step asked for, until the loop's next dispatch takes it.
constexpr uint8 SIN_PEDIDO = 0xFF;
uint8 pedido = SIN_PEDIDO;

void home(void)
{
    if (flag == HUNG_UP) {
        suenaColgar();
        limpiaPantalla();
        lcd_printf_x2(20, 100, INK, text("Colgado"));
        flag = 0;
        sw_delay_s(3);
    }
    padding = 16;
    pantalla_init();
    if (principio == 0) {
        principio = 1;
        sonidoInicial();
    }
    num = 0;
}

void calling(void)
{
    limpiaPantalla();
    lcd_printf_x2(20, 100, INK, text("Llamando..."));
    for (uint8 k = 0; k < 9; ++k) {
        lcd_printf_x2(20 + 8 * k, 150, INK, text("%i"), buffer[k]);
    }
    for (uint8 ring = 0; ring < RINGS && flag != HUNG_UP; ++ring) {
        reproducirLlamada();
        opcion = keypad_timeout_getchar(1);
        if (opcion == KEY_CALL) {
            flag = HUNG_UP;
        }
    }
    if (flag != HUNG_UP) {
        reproducirContestador();
    }
    pide_estado(0);
}

void dialling(void)
{
    if (num == 0) {
        limpiaPantalla();
    }
    if (num <= 8) {
        const uint8 k = num;
        buffer[k] = muestraTeclaPulsada();
        if (buffer[k] == KEY_ERASE) {
            // Nothing stored yet: there is nothing to take back.
            if (num > 0) {
                borraTecla();
                num = num - 1;
            }
        } else {
            num = num + 1;
        }
    }
    if (num == 9) {
        opcion = cogeNumero();
        if (opcion == KEY_CALL) {
            pide_estado(2);
        } else if (opcion == KEY_ERASE) {
            borraTecla();
            num = 8;
        }
    }
}

void painting(uint8 &calibrado)
{
    limpiaPantallaCompleta();
    if (calibrado == 0) {
        ts_calibrate();
        calibrado = 1;
    }
    pantalla_paint_init();
    paint();
    limpiaPantallaCompleta();
    pide_estado(0);
}

void recording(void)
{
    limpiaPantalla();
    lcd_printf_x2(50, 100, INK, text("Grabando"));
    grabarContestador();
    limpiaPantalla();
    pide_estado(0);
}

}

void pide_estado(uint8 code)
{
    pedido = code;
    estado = code;
}

// The boot monitor starts the image at its first word, so main has a section
// of its own that the linker script puts first.
__attribute__((section(".text.main"))) int main()
{
    // 1 once the touchscreen has been calibrated, on the first entry into paint.
    uint8 calibrado = 0;

    sys_init();
    ts_on();

    // estado is read once per pass and dispatched on; a state without a step
    // is simply read again.
    for (;;) {
        uint8 paso = estado;
        if (pedido != SIN_PEDIDO) {
            paso = pedido;
            pedido = SIN_PEDIDO;
        }
        switch (paso) {
        case 0:
            home();
            break;
        case 1:
            cambiaTiempo();
            pide_estado(0);
            break;
        case 2:
            calling();
            break;
        case 3:
            dialling();
            break;
        case 4:
            muestraTiempo();
            break;
        case 6:
            muestraMenuAgenda();
            break;
        case 8:
            painting(calibrado);
            break;
        case 9:
            recording();
            break;
        default:
            break;
        }
    }
}
