#include "uart.h"

namespace vboard {
namespace {
constexpr uint32_t kULCON = 0x00, kUCON = 0x04, kUFCON = 0x08, kUMCON = 0x0C, kUTRSTAT = 0x10, kUERSTAT = 0x14,
                   kUFSTAT = 0x18, kUMSTAT = 0x1C, kUTXH = 0x20, kURXH = 0x24, kUBRDIV = 0x28;
static_assert(kUTXH == 0x20 && kURXH == 0x24 && kUBRDIV == 0x28);
}  // namespace

Uart::Uart(Reporter& reporter, Clock& clock, InterruptController& intc, int index)
    : RegisterBlock(reporter), clock_(clock), intc_(intc), index_(index),
      tx_irq_(index == 0 ? Irq::UTXD0 : Irq::UTXD1), rx_irq_(index == 0 ? Irq::URXD0 : Irq::URXD1),
      tx_event_([this](Cycles) { transmit_done(); }), rx_event_([this](Cycles late) { receive_next(late); }) {
    reset();
}

void Uart::reset() {
    clock_.cancel(tx_event_);
    clock_.cancel(rx_event_);
    ulcon_ = ucon_ = ufcon_ = umcon_ = ubrdiv_ = uerstat_ = 0;
    rx_ready_ = false;
    rx_queue_.clear();
}

Cycles Uart::character_time() const {
    unsigned data_bits = 5 + (ulcon_ & 3);
    unsigned stop_bits = (ulcon_ & 4) ? 2 : 1;
    unsigned parity = ((ulcon_ >> 3) & 7) >= 4 ? 1 : 0;
    return Cycles(1 + data_bits + parity + stop_bits) * 16 * (ubrdiv_ + 1);
}

uint32_t Uart::read(uint32_t offset, unsigned) {
    switch (offset) {
        case kULCON: return ulcon_;
        case kUCON: return ucon_;
        case kUFCON: return ufcon_;
        case kUMCON: return umcon_;
        case kUTRSTAT: {
            bool empty = !tx_event_.pending();
            return uint32_t(rx_ready_) | (uint32_t(empty) << 1) | (uint32_t(empty) << 2);
        }
        case kUERSTAT: {
            uint32_t v = uerstat_;
            uerstat_ = 0;  // cleared by reading
            return v;
        }
        case kUFSTAT: return 0;
        case kUMSTAT: return 0;
        case kURXH:
            rx_ready_ = false;
            return rx_data_;
        case kUTXH:
            reporter_.guest_error(std::string(name()) + ": read of write-only UTXH");
            return 0;
        case kUBRDIV: return ubrdiv_;
        default: return bad_read(offset);
    }
}

void Uart::write(uint32_t offset, uint32_t value, unsigned) {
    switch (offset) {
        case kULCON:
            ulcon_ = value & 0x7F;
            if (ulcon_ & 0x40) reporter_.unimplemented(std::string(name()) + ": infrared mode");
            break;
        case kUCON:
            ucon_ = value & 0x3FF;
            if (ucon_ & 0x30) reporter_.unimplemented(std::string(name()) + ": break or loop-back in UCON " + hex32(value));
            break;
        case kUFCON:
            ufcon_ = value & 0xF7;
            if (ufcon_ & 1) reporter_.unimplemented(std::string(name()) + ": FIFO mode");
            break;
        case kUMCON:
            umcon_ = value & 0x11;
            if (umcon_ & 0x10) reporter_.unimplemented(std::string(name()) + ": automatic flow control");
            break;
        case kUTXH:
            if (tx_event_.pending())
                reporter_.guest_error(std::string(name()) + ": UTXH written while the transmitter is busy; byte " +
                                      hex32(shifting_) + " lost");
            if (((ucon_ >> 2) & 3) == 0)
                reporter_.guest_error(std::string(name()) + ": UTXH written with the transmitter disabled in UCON");
            shifting_ = static_cast<uint8_t>(value);
            clock_.schedule_in(tx_event_, character_time());
            break;
        case kUBRDIV: ubrdiv_ = value & 0xFFFF; break;
        case kUTRSTAT:
        case kUERSTAT:
        case kUFSTAT:
        case kUMSTAT:
        case kURXH: read_only(offset, value); break;
        default: bad_write(offset, value); break;
    }
}

void Uart::transmit_done() {
    if (sink_) sink_(shifting_);
    if (((ucon_ >> 2) & 3) == 1) intc_.request(tx_irq_);
}

void Uart::host_send(const std::string& bytes, Cycles gap) {
    bool idle = rx_queue_.empty() && !rx_event_.pending();
    for (char c : bytes) rx_queue_.emplace_back(static_cast<uint8_t>(c), gap);
    if (idle && !rx_queue_.empty()) clock_.schedule_in(rx_event_, character_time());
}

void Uart::receive_next(Cycles late) {
    uint8_t byte = rx_queue_.front().first;
    rx_queue_.pop_front();
    if ((ucon_ & 3) == 0) {
        reporter_.guest_error(std::string(name()) + ": byte " + hex32(byte) + " received with the receiver disabled");
    } else {
        if (rx_ready_) {
            uerstat_ |= 1;  // overrun
            reporter_.info(std::string(name()) + ": receive overrun, byte " + hex32(rx_data_) + " lost");
        }
        rx_data_ = byte;
        rx_ready_ = true;
        if ((ucon_ & 3) == 1) intc_.request(rx_irq_);
    }
    // The next byte follows this one's stop bit directly.
    if (!rx_queue_.empty())
        clock_.schedule(rx_event_, clock_.now() - late + rx_queue_.front().second + character_time());
}

}  // namespace vboard
