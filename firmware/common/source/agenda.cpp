#include "agenda.h"

#include "at24c04.h"
#include "keypad.h"
#include "lcd.h"
#include "main.h"
#include "pantalla.h"
#include "timers.h"

namespace {

constexpr uint16 IMAGE_SIZE = 512;
constexpr uint16 COUNT_AT = 496;
constexpr uint16 POSITION_AT = 497;
constexpr uint8 UNFORMATTED_ABOVE = 15;
constexpr uint8 RECORD = 32;
constexpr uint8 NAME_AREA = 16;
constexpr uint8 NUMBER_AT = 16;

constexpr uint8 INK = 15;
constexpr uint16 MESSAGE_MS = 700;

constexpr uint8 KEY_ADD = 1;
constexpr uint8 KEY_NEXT = 2;
constexpr uint8 KEY_PREVIOUS = 8;
constexpr uint8 KEY_BACK = 10;
constexpr uint8 KEY_FORMAT = 12;
constexpr uint8 KEY_CALL = 14;
constexpr uint8 LATIN1_N_TILDE = 0xF1;

uint8 bufferMem[IMAGE_SIZE];
uint8 contactos;
uint8 ultimaPosOcupada;
uint8 i;
tContacto agenda[AGENDA_CONTACTOS];

bool name_byte(uint8 c)
{
    return c == ' ' || (c >= 'a' && c <= 'z');
}

void set_counters(uint8 count, uint8 position)
{
    contactos = count;
    ultimaPosOcupada = position;
    bufferMem[COUNT_AT] = count;
    bufferMem[POSITION_AT] = position;
}

void message(uint16 x1, const char *line1, uint16 x2, const char *line2)
{
    limpiaPantalla();
    lcd_printf_x2(x1, 50, INK, text(line1));
    if (line2 != nullptr) {
        lcd_printf_x2(x2, 86, INK, text(line2));
    }
    timer3_delay_ms(MESSAGE_MS);
    limpiaPantalla();
}

// A record is shown, and can be called, when it lies below the count and its
// number has no zero byte.
bool valid(uint8 k)
{
    if (k >= contactos) {
        return false;
    }
    for (uint8 j = 0; j < NUMERO_DIGITOS; ++j) {
        if (bufferMem[RECORD * k + NUMBER_AT + j] == 0) {
            return false;
        }
    }
    return true;
}

bool accepted(const tContacto &c)
{
    if (c.nombre[0] == 0 || (c.nombre[0] == ' ' && c.nombre[1] == 0)) {
        return false;
    }
    for (uint8 w = 0; w < NUMERO_DIGITOS; ++w) {
        if (c.numero[w] != 0) {
            return true;
        }
    }
    return false;
}

}

uint8 traduce(uint8 key)
{
    if (name_byte(key)) {
        return key;
    }
    if (key == LATIN1_N_TILDE) {
        return 'n';
    }
    return 'c';
}

void muestraContacto(uint8 i)
{
    if (!valid(i)) {
        return;
    }
    const uint16 record = RECORD * i;
    limpiaPantalla();
    lcd_printf_x2(50, 40, INK, text("CONTACTO %i"), i + 1);
    lcd_draw_hline(65, 240, 66, INK, 5);
    for (uint8 j = 0; j < NAME_AREA && name_byte(bufferMem[record + j]); ++j) {
        lcd_printf_x2(16 + 8 * j, 86, INK, text("%c"), bufferMem[record + j]);
    }
    for (uint8 j = 0; j < NUMERO_DIGITOS; ++j) {
        lcd_printf_x2(16 + 8 * j, 122, INK, text("%c"), bufferMem[record + NUMBER_AT + j]);
    }
}

void agregaContacto(void)
{
    if (contactos >= AGENDA_CONTACTOS) {
        message(16, "NO PUEDES AGREGAR!", 34, "AGENDA LLENA");
        return;
    }
    tContacto &c = agenda[contactos];
    do {
        // A fresh slot for every attempt: what an earlier entry left in it
        // would otherwise run on after a shorter name or number.
        for (uint8 w = 0; w < NOMBRE_MAX; ++w) {
            c.nombre[w] = 0;
        }
        for (uint8 w = 0; w < NUMERO_DIGITOS; ++w) {
            c.numero[w] = 0;
        }
        limpiaPantalla();
        lcd_printf_x2(16, 50, INK, text("Nombre: "));
        tecladoAlfanumerico(c.nombre);
        lcd_printf_x2(16, 86, INK, text("Telf.: "));
        dameNumTelf(c.numero);
    } while (!accepted(c));

    // The whole name area is written, the rest of it with zeros, so that no
    // letter of a record written there before shows after a shorter name.
    uint8 w = 0;
    for (; w < NAME_AREA && c.nombre[w] != 0; ++w) {
        bufferMem[ultimaPosOcupada + w] = traduce(c.nombre[w]);
    }
    for (; w < NAME_AREA; ++w) {
        bufferMem[ultimaPosOcupada + w] = 0;
    }
    for (w = 0; w < NUMERO_DIGITOS; ++w) {
        bufferMem[ultimaPosOcupada + NUMBER_AT + w] = c.numero[w] + '0';
    }
    set_counters(contactos + 1, ultimaPosOcupada + RECORD);
    at24c04_store(bufferMem);
}

uint8 muestraMenuAgenda(void)
{
    at24c04_load(bufferMem);
    if (bufferMem[COUNT_AT] > UNFORMATTED_ABOVE) {
        set_counters(0, 0);
        at24c04_store(bufferMem);
    } else {
        contactos = bufferMem[COUNT_AT];
        ultimaPosOcupada = bufferMem[POSITION_AT];
    }
    lcd_printf_x2(25, 205, INK, text("+"));
    lcd_printf_x2(305, 205, INK, text("<"));
    i = 0;
    for (;;) {
        if (contactos == 0) {
            lcd_printf_x2(16, 50, INK, text("NO HAY CONTACTOS"));
        }
        // One step per press: a key still held is not read again.
        const uint8 key = pulsacionNueva(1);
        switch (key) {
        case KEYPAD_TIMEOUT:
            continue;
        case KEY_ADD:
            agregaContacto();
            break;
        case KEY_NEXT:
            i = (i + 1 < contactos) ? i + 1 : 0;
            break;
        case KEY_PREVIOUS:
            if (i > 0) {
                i = i - 1;
            } else if (contactos > 0) {
                i = contactos - 1;
            }
            break;
        case KEY_BACK:
            pide_estado(0);
            return 0;
        case KEY_FORMAT:
            set_counters(0, 0);
            at24c04_store(bufferMem);
            i = 0;
            message(8, "\xA1" "Agenda formateada!", 0, nullptr);
            break;
        case KEY_CALL:
            // With no contact shown there is nobody to call: the key is
            // ignored rather than dialling whatever the record holds.
            if (!valid(i)) {
                continue;
            }
            for (uint8 j = 0; j < NUMERO_DIGITOS; ++j) {
                buffer[j] = bufferMem[RECORD * i + NUMBER_AT + j] - '0';
            }
            pide_estado(2);
            return 0;
        default:
            break;
        }
        muestraContacto(i);
    }
}
