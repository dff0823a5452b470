// S3C44B0X UART0/UART1 (0x01D00000, 0x01D04000) without FIFOs: ULCON, UCON,
// UFCON, UMCON, UTRSTAT, UERSTAT, UFSTAT, UMSTAT, UTXH, URXH, UBRDIV, and the
// terminal on UART0's console side.
//
// A frame is a start bit, ULCON's 5..8 data bits, its parity bit (odd, even,
// forced 1 or 0) and 1 or 2 stop bits, at MCLK / ((UBRDIV + 1) x 16) baud,
// in the setting of the moment the byte starts out.
//
// Transmit: a byte written to UTXH goes into the holding register and from
// there, as soon as the shift register is free (at once when it is idle),
// onto the TXD line. UTRSTAT bit 1 (buffer empty) reads 0 only while a byte
// waits in the holding register; bit 2 (transmitter empty) sets when the
// last stop bit is out. A write while the holding register is full
// overwrites it. In transmit mode 01 UTXD is requested whenever the holding
// register empties. A byte is taken only with UCON's transmit mode not 00
// and the UART's clock on in CLKCON; it reaches the line only with the TXD
// pin (UART0 PE1, UART1 PC12) in its UART function. Otherwise it is lost,
// reported once until a byte goes out again.
//
// Receive: the host's bytes come in on the RXD line, which the receiver
// samples in the UART's own setting; a byte is taken, when its stop bit is
// in, only with UCON's receive mode not 00, the clock on and the RXD pin
// (UART0 PE2, UART1 PC13) in its UART function; otherwise it is lost and
// reported once until a byte is taken again. URXH holds it and UTRSTAT bit 0
// is set until URXH is read; a byte that comes while the last is unread
// overruns it. UERSTAT reads overrun (bit 0), parity error (bit 1) and
// framing error (bit 2) and clears on reading. In receive mode 01 URXD is
// requested for every byte taken.
//
// The console terminal (UART0 only) has its own line setting. It samples the
// TXD line at its rate and format and shows what it assembles, a NUL for a
// character with a framing or parity error, as a terminal does; it types at
// its own setting too. A UART setting of another format, or a rate more
// than 2 % off the terminal's, is reported once per setting: beyond that the
// margin of both ends together is gone, whether or not the bits still come
// through.
//
// Changes of mode, clock or pin function while a frame is on the line take
// effect with the next frame. Not modelled (reported when selected): the
// FIFOs, infrared mode, automatic flow control, break, loop-back, DMA modes,
// the error-status interrupt and level-type interrupt requests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "clock.h"
#include "device.h"
#include "interrupt_controller.h"
#include "serial_line.h"

namespace vboard {

class ClockPower;
class IoPorts;

class Uart : public RegisterBlock {
public:
    static constexpr uint32_t kBase0 = 0x01D00000;
    static constexpr uint32_t kBase1 = 0x01D04000;
    static constexpr uint32_t kSize = 0x2C;

    // `terminal`: the setting of the terminal on the console side, if any.
    Uart(Reporter& reporter, Clock& clock, InterruptController& intc, const ClockPower& clock_power,
         const IoPorts& ports, int index, std::optional<LineSetting> terminal = std::nullopt);

    const char* name() const override { return index_ == 0 ? "UART0" : "UART1"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    void state(StateArchive& archive) override;
    // Every register changes only at events or with outside input.
    bool stable_read(uint32_t) const override { return true; }

    // Each character as the terminal shows it, when it has its stop bit.
    void on_transmit(std::function<void(uint8_t)> sink) { sink_ = std::move(sink); }
    // Bytes the terminal puts on the RX line, back to back or with `gap` of
    // idle line between them, as typing leaves; at the terminal's setting,
    // or the UART's own without a terminal.
    void host_send(const std::string& bytes, Cycles gap = 0);

private:
    uint32_t on_read(uint32_t offset, uint32_t value) override;
    void on_write(uint32_t offset, uint32_t old, uint32_t value) override;
    bool clocked() const;
    FrameFormat format() const;
    BitTime bit_time() const;
    void update();
    void start_frame(uint8_t byte, Cycles at);
    void take(const SerialLine::Character& c);
    void check_setting();
    // Reports a lost byte when `why` is not what was reported last.
    void lost(std::string& last, const std::string& why, const std::string& what);

    Clock& clock_;
    InterruptController& intc_;
    const ClockPower& clock_power_;
    const IoPorts& ports_;
    int index_;
    std::optional<LineSetting> terminal_;
    Irq tx_irq_, rx_irq_;
    std::function<void(uint8_t)> sink_;
    Event event_;

    uint8_t holding_ = 0;
    bool holding_full_ = false;
    bool shifting_ = false;
    Cycles shift_end_ = 0;
    SerialLine tx_line_, rx_line_;

    bool rx_ready_ = false;  // URXH holds a byte not read yet

    std::string tx_lost_, rx_lost_;              // the reason reported last
    std::optional<uint32_t> mismatch_reported_;  // ULCON and UBRDIV reported last
};

}  // namespace vboard
