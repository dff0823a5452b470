// The board's 4x4 matrix keypad on bank 3 (nGCS3, 0x06000000), read by byte.
// Address lines A1..A4 drive the four rows: a row is selected while its line
// is low. The four column lines come back on data bits 3..0 (bit 3 the left
// column), pulled up, so a column reads 0 while a closed key joins it to a
// selected row. The higher data bits are not driven and read 1.
//
// Layout, by the key names printed on the board (code = the key's value,
// A..F = 10..15):
//
//              bit 3  bit 2  bit 1  bit 0
//   row 1 (A1)   1      2      3      A
//   row 2 (A2)   4      5      6      B
//   row 3 (A3)   7      8      9      C
//   row 4 (A4)   E      0      F      D
//
// The matrix has no diodes: a closed key simply joins its row and column, so
// a column reads low when any chain of closed keys leads from it to a
// selected row. Selecting several rows at once gives the wired-AND of their
// columns; two keys of one row pull two columns of that row low; three keys
// on the corners of a rectangle make the fourth corner read closed too
// (ghosting), as on the real part.
//
// The keypad's common line on PG1 is low while any contact is closed; with
// the pin's pull-up it is high otherwise, and the port's EINT1 logic sees the
// edges. With contact bounce switched on, every press and every release
// chatters through a fixed pattern of transitions for about 5 ms before the
// contact settles, on the columns and on the common line alike.
//
// Not modelled: bus timing (wait states of bank 3), the electrical fight of
// a real part when row lines are driven high and low through a closed key
// (unselected rows simply float here), and any bounce that varies from press
// to press.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "clock.h"
#include "device.h"
#include "io_ports.h"

namespace vboard {

class Keypad : public Device {
public:
    static constexpr uint32_t kBase = 0x06000000;
    static constexpr uint32_t kSize = 0x1000;
    static constexpr int kKeys = 16;

    Keypad(Reporter& reporter, Clock& clock, IoPorts& ports, bool bounce = false);
    Keypad(const Keypad&) = delete;
    Keypad& operator=(const Keypad&) = delete;

    const char* name() const override { return "KEYPAD"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    // The columns change only when a contact does, which is an event or an
    // input; a read changes nothing.
    bool stable_read(uint32_t) const override { return true; }
    // The keypad is wired to the bus and the port; a reset of the chip does
    // not lift a finger off a key.
    void reset() override {}
    std::span<const Register> registers() const override;
    void state(StateArchive& archive) override;

    // The code of the key printed `name` ('0'..'9', 'A'..'F', either case),
    // or -1 for a name that is not on the keypad.
    static int code_of(char name);
    static char name_of(int code);

    // What the user does with key `code` (0..15).
    void press(int code);
    void release(int code);
    bool held(int code) const { return keys_[code].held; }
    // Whether the key's contact is closed right now (differs from held()
    // while it bounces).
    bool closed(int code) const { return keys_[code].closed; }

    void set_bounce(bool on);
    bool bounce() const { return bounce_; }

private:
    struct Key {
        bool held = false;
        bool closed = false;
        int phase = 0;  // step of the bounce pattern reached so far
        std::unique_ptr<Event> chatter;
    };

    void move(int code);
    void step(int code);
    void set_contact(int code, bool closed);
    uint8_t columns(uint32_t offset) const;
    uint8_t spread(unsigned rows_low) const;

    Reporter& reporter_;
    Clock& clock_;
    IoPorts& ports_;
    bool bounce_;
    std::array<Key, kKeys> keys_;
    // What each choice of rows reads while the contacts stay as they are (a
    // scan selects the same rows again and again); kUnknown until read.
    static constexpr int16_t kUnknown = -1;
    mutable std::array<int16_t, 16> columns_of_rows_;  // by the four rows' levels
};

}  // namespace vboard
