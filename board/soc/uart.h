// S3C44B0X UART0/UART1 (0x01D00000, 0x01D04000) without FIFOs: ULCON, UCON,
// UFCON, UMCON, UTRSTAT, UERSTAT, UFSTAT, UMSTAT, UTXH, URXH, UBRDIV.
//
// A character takes (1 start + data + parity + stop) bit times at
// MCLK / ((UBRDIV + 1) x 16). After a write to UTXH, UTRSTAT bit 1 (buffer
// empty) and bit 2 (transmitter empty) read 0 until the character has gone
// out, one character time later, and the byte reaches the host then. Bytes from the host arrive one
// character time apart; one that arrives before the last was read overruns it.
// In interrupt-or-polling mode the UTXD/URXD requests are raised.
//
// Not modelled: the FIFOs, infrared mode, flow control, loop-back, break,
// the error and time-out interrupts.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "clock.h"
#include "device.h"
#include "interrupt_controller.h"

namespace vboard {

class Uart : public RegisterBlock {
public:
    static constexpr uint32_t kBase0 = 0x01D00000;
    static constexpr uint32_t kBase1 = 0x01D04000;
    static constexpr uint32_t kSize = 0x2C;

    Uart(Reporter& reporter, Clock& clock, InterruptController& intc, int index);

    const char* name() const override { return index_ == 0 ? "UART0" : "UART1"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    // Every register changes only at events or with outside input.
    bool stable_read(uint32_t) const override { return true; }

    // Each byte sent on the TX line, when its stop bit has gone out.
    void on_transmit(std::function<void(uint8_t)> sink) { sink_ = std::move(sink); }
    // Bytes the host puts on the RX line at the programmed rate, back to back
    // or with `gap` of idle line between them, as typing leaves.
    void host_send(const std::string& bytes, Cycles gap = 0);

    Cycles character_time() const;

private:
    void transmit_done();
    void receive_next(Cycles late);

    Clock& clock_;
    InterruptController& intc_;
    int index_;
    Irq tx_irq_, rx_irq_;
    std::function<void(uint8_t)> sink_;
    Event tx_event_, rx_event_;
    uint32_t ulcon_ = 0, ucon_ = 0, ufcon_ = 0, umcon_ = 0, ubrdiv_ = 0, uerstat_ = 0;
    uint8_t shifting_ = 0, rx_data_ = 0;
    bool rx_ready_ = false;
    std::deque<std::pair<uint8_t, Cycles>> rx_queue_;  // byte, idle time before it
};

}  // namespace vboard
