#include "teclado.h"

#include "keypad.h"
#include "lcd.h"
#include "main.h"
#include "s3c44b0x.h"
#include "sonido.h"
#include "timers.h"

namespace {

constexpr uint8 KEY_ERASE = 10;
constexpr uint8 KEY_AGENDA = 11;
constexpr uint8 KEY_PAINT = 12;
constexpr uint8 KEY_RECORD = 13;
constexpr uint8 KEY_CALL = 14;
constexpr uint8 KEY_OK = 15;

// First echo cell of each entry, and the width of a cell.
constexpr uint8 FIRST_CELL = 16;
constexpr uint8 CELL = 8;

constexpr uint8 DIAL_ROW = 100;
constexpr uint8 NAME_ROW = 50;
constexpr uint8 NAME_X = 64;
constexpr uint8 NUMBER_ROW = 86;
constexpr uint8 NUMBER_X = 56;

constexpr uint8 INK = 15;
constexpr uint8 BACKGROUND = 0;

// A letter is taken when no key comes for this long.
constexpr uint16 LETTER_WAIT_S = 2;
constexpr uint16 LETTER_STEP_MS = 250;

uint8 key;

bool is_digit(uint8 k)
{
    return k <= 9;
}

// Keys without letters, which name entry passes over.
bool no_letter(uint8 k)
{
    return k >= KEY_AGENDA && k <= KEY_CALL;
}

// As long as the keypad driver waits after a release, for the contacts to
// settle.
constexpr uint16 RELEASE_SETTLE_MS = 100;

// Returns once no key is down: a key still held from a press already taken
// is not a new press.
void suelta(void)
{
    if (key_getchar() != KEYPAD_NONE) {
        while (key_getchar() != KEYPAD_NONE) {
        }
        sw_delay_ms(RELEASE_SETTLE_MS);
    }
}

}

extern "C" {
uint8 padding2 = 8;
uint8 padding3 = 8;
uint8 teclas[10][3] = {
    {' ', ' ', ' '}, {'c', 'a', 'b'}, {'f', 'd', 'e'}, {'i', 'g', 'h'},  {'l', 'j', 'k'},
    {0xF1, 'm', 'n'}, {'q', 'o', 'p'}, {'t', 'r', 's'}, {'w', 'u', 'v'}, {'z', 'x', 'y'},
};
}

void teclado_init(void)
{
    keypad_open(isr_keypad);
}

__attribute__((interrupt("IRQ"))) void isr_keypad(void)
{
    rI_ISPC = 1u << INT_EINT1;
    if (estado != 1) {
        estado = 3;
    }
}

uint8 muestraTeclaPulsada(void)
{
    key = keypad_getchar();
    keypad_wait_keyup(key);
    suenaTeclaPulsada(key);
    if (is_digit(key)) {
        // Overrides a tick that came during the tone: dialling goes on.
        estado = 3;
        lcd_printf_x2(padding, DIAL_ROW, INK, text("%i"), key);
        padding = padding + CELL;
        return key;
    }
    switch (key) {
    case KEY_OK:
        padding = FIRST_CELL;
        pide_estado(1);
        break;
    case KEY_AGENDA:
        pide_estado(6);
        break;
    case KEY_PAINT:
        pide_estado(8);
        break;
    case KEY_RECORD:
        pide_estado(9);
        break;
    case KEY_ERASE:
    case KEY_CALL:
        return key;
    default:
        break;
    }
    return 0xFF;
}

uint8 pulsacionNueva(uint16 n)
{
    suelta();
    return keypad_timeout_getchar(n);
}

uint8 cogeNumero(void)
{
    key = keypad_getchar();
    keypad_wait_keyup(key);
    suenaTeclaPulsada(key);
    return key;
}

void borraTecla(void)
{
    if (padding > FIRST_CELL) {
        padding = padding - CELL;
        lcd_printf_x2(padding, DIAL_ROW, INK, text(" "));
    }
}

void dameNumTelf(uint8 *numero)
{
    uint8 ocupados = 0;
    uint8 key;
    padding3 = FIRST_CELL;
    do {
        // The OK that ended the name before may still be down.
        suelta();
        key = keypad_getchar();
        keypad_wait_keyup(key);
        if (is_digit(key) && ocupados < NUMERO_DIGITOS) {
            numero[ocupados] = key;
            lcd_printf_x2(padding3 + NUMBER_X, NUMBER_ROW, INK, text("%i"), key);
            padding3 = padding3 + CELL;
            ocupados = ocupados + 1;
        } else if (key == KEY_ERASE && ocupados > 0) {
            padding3 = padding3 - CELL;
            lcd_printf_x2(padding3 + NUMBER_X, NUMBER_ROW, BACKGROUND, text(" "));
            ocupados = ocupados - 1;
        }
    } while (key != KEY_OK);
}

namespace {

// Name entry's state: the key whose letter is on show, its index into the
// key's row, the letters stored so far, and whether the last read took the
// press of the key that may still be down.
struct entrada_nombre {
    uint8 *nombre;
    uint8 key;
    uint8 contador;
    uint8 i;
    bool tomada;
};

// Once the letter on show would fill the field, a key that would start
// another letter is passed over like the keys without letters.
bool passed_over(const entrada_nombre &e, uint8 k)
{
    if (no_letter(k)) {
        return true;
    }
    const uint8 pending = is_digit(e.key) ? 1 : 0;
    return is_digit(k) && k != e.key && e.i + pending >= NOMBRE_MAX;
}

// Every read takes a new press, so that one press is one step however long
// the key is held. The press that starts a letter is read twice: here it
// names the key, and the read that follows shows its first letter.
uint8 first_key(entrada_nombre &e)
{
    uint8 k;
    do {
        suelta();
        k = keypad_getchar();
    } while (is_digit(k) ? e.i >= NOMBRE_MAX : no_letter(k));
    e.tomada = false;
    return k;
}

uint8 next_key(entrada_nombre &e)
{
    uint8 k;
    do {
        if (e.tomada) {
            suelta();
        }
        k = keypad_timeout_getchar(LETTER_WAIT_S);
        e.tomada = k != KEYPAD_TIMEOUT;
    } while (k != KEYPAD_TIMEOUT && passed_over(e, k));
    return k;
}

void accept(entrada_nombre &e)
{
    if (is_digit(e.key) && e.i < NOMBRE_MAX) {
        e.nombre[e.i] = teclas[e.key][e.contador];
        e.i = e.i + 1;
    }
}

void echo(entrada_nombre &e)
{
    if (is_digit(e.key)) {
        lcd_printf_x2(padding2 + NAME_X, NAME_ROW, INK, text("%c"), teclas[e.key][e.contador]);
    } else if (e.key == KEY_ERASE && padding2 >= FIRST_CELL) {
        // Left of the first cell stands the prompt, which erase leaves alone.
        lcd_printf_x2(padding2 + NAME_X, NAME_ROW, BACKGROUND, text(" "));
        // The cell just blanked shows the last stored letter: it leaves the
        // name, and its byte too, so that the name still ends where it does.
        if (e.i > 0 && padding2 == CELL + CELL * e.i) {
            e.i = e.i - 1;
            e.nombre[e.i] = 0;
        }
        padding2 = padding2 - CELL;
    }
}

}

void tecladoAlfanumerico(uint8 *nombre)
{
    entrada_nombre e = {nombre, 0, 0, 0, false};
    padding2 = FIRST_CELL;
    e.key = first_key(e);
    uint8 key2 = next_key(e);
    do {
        if (key2 == KEYPAD_TIMEOUT) {
            accept(e);
            e.contador = 0;
            e.key = first_key(e);
            key2 = next_key(e);
            padding2 = padding2 + CELL;
        } else if (key2 == e.key) {
            e.contador = e.contador + 1;
            if (e.contador == 3) {
                e.contador = 0;
            }
            echo(e);
            key2 = next_key(e);
        } else {
            // The new key's first letter shows at its press, not only once
            // the next press or the time-out has come.
            accept(e);
            e.contador = 1;
            e.key = key2;
            padding2 = padding2 + CELL;
            echo(e);
            key2 = next_key(e);
        }
        timer3_delay_ms(LETTER_STEP_MS);
    } while (!(e.key == KEY_OK && key2 == KEY_OK));
}
