/*
 * Moves bytes between the guest's registers and a host terminal over two simulated wires. A byte
 * written to UTXH goes through start_frame onto tx_line_, where the terminal's receiver picks it
 * up for sink_; host_send puts bytes on rx_line_, and take delivers them to URXH. update drives
 * both directions: it handles everything due by now and sets event_ for the next due time. It runs
 * on that event, around register accesses and after host_send, so that the flags and registers are
 * current before anything looks at them or changes them.
 */
#include "uart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "clock_power.h"
#include "io_ports.h"
#include "register_field.h"

namespace vboard {
namespace {

constexpr uint32_t kULCON = 0x00, kUCON = 0x04, kUFCON = 0x08, kUMCON = 0x0C, kUTRSTAT = 0x10, kUERSTAT = 0x14,
                   kUFSTAT = 0x18, kUMSTAT = 0x1C, kUTXH = 0x20, kURXH = 0x24, kUBRDIV = 0x28;
static_assert(kUTRSTAT == 0x10 && kUTXH == 0x20 && kURXH == 0x24 && kUBRDIV == 0x28);

// Reading URXH takes the byte; reading UERSTAT clears it.
constexpr Register kRegisters[] = {
    {kULCON, "ULCON", 0, 0x7F},
    {kUCON, "UCON", 0, 0x3FF},
    {kUFCON, "UFCON", 0, 0xF7},
    {kUMCON, "UMCON", 0, 0x11},
    {kUTRSTAT, "UTRSTAT", 0x6, 0, Access::ReadOnly},
    {kUERSTAT, "UERSTAT", 0, 0, Access::ClearOnRead},
    {kUFSTAT, "UFSTAT", 0, 0, Access::ReadOnly},
    {kUMSTAT, "UMSTAT", 0, 0, Access::ReadOnly},
    {kUTXH, "UTXH", 0, 0xFF, Access::WriteOnly},
    {kURXH, "URXH", 0, 0, Access::ReadOnly, true},
    {kUBRDIV, "UBRDIV", 0, 0xFFFF},
};

// ULCON
constexpr Field kWordLength = bits(1, 0), kTwoStopBits = bit(2), kParityMode = bits(5, 3), kInfrared = bit(6);
// UCON
constexpr Field kReceiveMode = bits(1, 0), kTransmitMode = bits(3, 2), kSendBreak = bit(4), kLoopBack = bit(5),
                kErrorInterrupt = bit(6), kRxLevelInterrupt = bit(8), kTxLevelInterrupt = bit(9);
// Modes above 1 are the DMA request modes, which are reported when selected; they move bytes but
// request no interrupt.
constexpr uint32_t kModeOff = 0, kModeInterruptOrPolling = 1;
// UFCON, UMCON
constexpr Field kFifoEnable = bit(0), kAutoFlowControl = bit(4);
// UTRSTAT
constexpr Field kReceiveReady = bit(0), kBufferEmpty = bit(1), kTransmitterEmpty = bit(2);
// UERSTAT
constexpr Field kOverrun = bit(0), kParityError = bit(1), kFrameError = bit(2);

// The pins of each UART's TXD and RXD and the function that connects them.
struct Pins {
    Port port;
    int tx, rx;
    IoPorts::Function function;
    const char *tx_name, *rx_name, *pcon;
};
constexpr Pins kPins[2] = {{Port::E, 1, 2, IoPorts::Function::Alt1, "PE1", "PE2", "PCONE"},
                           {Port::C, 12, 13, IoPorts::Function::Alt2, "PC12", "PC13", "PCONC"}};

// Whether a receiver at bit time `rx` takes every bit of a frame sent at bit
// time `tx` within that bit: from the start bit's falling edge it samples the
// middle of each bit by its own clock, up to the first stop bit.
bool frames_decode(const BitTime& tx, const BitTime& rx, const FrameFormat& f) {
    double t = double(tx.num) / tx.den, r = double(rx.num) / rx.den;
    // The start bit, data, parity and one stop bit: 10 for 8N1.
    unsigned sampled = f.bits() - f.stop_bits + 1;
    for (unsigned k = 0; k < sampled; ++k) {
        // The last bit decides. For 8N1 its middle at 9.5 r must lie between 9 t and 10 t, so the
        // receiver's bit may be about 5 % shorter or longer than the sender's.
        double at = (k + 0.5) * r;
        if (at < k * t || at >= (k + 1) * t) return false;
    }
    return true;
}

}  // namespace

Uart::Uart(Reporter& reporter, Clock& clock, InterruptController& intc, const ClockPower& clock_power,
           const IoPorts& ports, int index, std::optional<LineSetting> terminal)
    : RegisterBlock(reporter, kRegisters),
      clock_(clock),
      intc_(intc),
      clock_power_(clock_power),
      ports_(ports),
      index_(index),
      terminal_(terminal),
      tx_irq_(index == 0 ? Irq::UTXD0 : Irq::UTXD1),
      rx_irq_(index == 0 ? Irq::URXD0 : Irq::URXD1),
      event_(index == 0 ? "UART0 line" : "UART1 line", [this](Cycles) { update(); }) {
    reset();
}

void Uart::reset() {
    RegisterBlock::reset();
    clock_.cancel(event_);
    // holding_ and shift_end_ can keep old values, since they are used only while holding_full_ or
    // shifting_ is set.
    holding_full_ = shifting_ = rx_ready_ = false;
    tx_line_.clear();
    rx_line_.clear();
    tx_lost_.clear();
    rx_lost_.clear();
    mismatch_reported_.reset();
}

void Uart::state(StateArchive& archive) {
    archive.section(name());
    registers_state(archive);
    archive.io(holding_);
    archive.io(holding_full_);
    archive.io(shifting_);
    archive.io(shift_end_);
    tx_line_.state(archive);
    rx_line_.state(archive);
    archive.io(rx_ready_);
    archive.io(tx_lost_);
    archive.io(rx_lost_);
    archive.io(mismatch_reported_);
    clock_.event_state(archive, event_);
}

bool Uart::clocked() const { return clock_power_.clock_on(index_ == 0 ? ClockPower::kUART0 : ClockPower::kUART1); }

// The denominator is 1, and start_frame relies on that when it uses num alone. UBRDIV = 34 gives
// 560 cycles a bit, about 114286 baud, 0.8 % below 115200.
BitTime Uart::bit_time() const { return {16 * Cycles(reg(kUBRDIV) + 1), 1}; }

FrameFormat Uart::format() const {
    static constexpr Parity kParity[8] = {Parity::None, Parity::None, Parity::None, Parity::None,
                                          Parity::Odd,  Parity::Even, Parity::Mark, Parity::Space};
    uint32_t ulcon = reg(kULCON);
    // ULCON = 0x2B, for example, has word length 3, stop bit 0 and parity mode 5: 8E1.
    return {5 + kWordLength.get(ulcon), kParity[kParityMode.get(ulcon)], kTwoStopBits.in(ulcon) ? 2u : 1u};
}

// Brings the transmitter, the terminal and the receiver up to now, in the
// order things happened, and wakes up again at the next thing due.
void Uart::update() {
    Cycles now = clock_.now();
    // The waiting byte starts at shift_end_, not at now, so frames follow each other without a gap
    // even when update runs late.
    while (shifting_ && shift_end_ <= now) {
        shifting_ = false;
        if (holding_full_) {
            holding_full_ = false;
            start_frame(holding_, shift_end_);
        }
    }
    // Comes after the loop above, which may just have put a frame on the line. A character with a
    // framing or parity error reaches sink_ as 0.
    if (terminal_)
        while (auto c = tx_line_.receive(now, terminal_->format, terminal_->bit_time()))
            if (sink_) sink_(c->framing_error || c->parity_error ? 0 : c->byte);
    while (auto c = rx_line_.receive(now, format(), bit_time())) take(*c);

    // Whatever was due by now has been handled above, so each candidate lies in the future and the
    // earliest one is taken.
    Cycles next = UINT64_MAX;
    if (shifting_) next = shift_end_;
    if (terminal_)
        if (auto t = tx_line_.next_completion(terminal_->format, terminal_->bit_time())) next = std::min(next, *t);
    if (auto t = rx_line_.next_completion(format(), bit_time())) next = std::min(next, *t);
    if (next == UINT64_MAX)
        clock_.cancel(event_);
    else if (!event_.pending() || event_.due() != next)
        clock_.schedule(event_, next);
}

// last holds the reason reported most recently: a run of bytes lost for one reason gives one
// report. The callers clear it once a byte gets past their checks, so that the same trouble is
// reported again if it returns.
void Uart::lost(std::string& last, const std::string& why, const std::string& what) {
    if (last == why) return;
    last = why;
    reporter_.guest_error(std::string(name()) + ": " + what + ": " + why +
                          "; further bytes lost for this reason are not reported");
}

void Uart::start_frame(uint8_t byte, Cycles at) {
    shifting_ = true;
    // at can lie before now when update catches up, so the end is counted from at.
    shift_end_ = at + format().bits() * bit_time().num;
    // Requested as the frame starts, because the holding register is then free for the next byte.
    if (kTransmitMode.get(reg(kUCON)) == kModeInterruptOrPolling) intc_.request(tx_irq_);
    const Pins& pins = kPins[index_];
    // Checked after the timing and the interrupt are set up: with the pin in another function the
    // transmitter still runs as usual, but the byte does not reach the terminal.
    if (ports_.function(pins.port, pins.tx) != pins.function) {
        lost(tx_lost_, std::string(pins.tx_name) + " is not in its TXD function in " + pins.pcon,
             "byte " + hex8(byte) + " not on the line");
        return;
    }
    tx_lost_.clear();
    // Without a terminal nothing takes frames off tx_line_, so none are queued.
    if (!terminal_) return;
    tx_line_.send(at, byte, format(), bit_time());
    check_setting();
}

void Uart::take(const SerialLine::Character& c) {
    const Pins& pins = kPins[index_];
    std::string why;
    // The first condition that fails names the reason. The byte is then dropped before it can
    // touch URXH, UERSTAT or the interrupt.
    if (kReceiveMode.get(reg(kUCON)) == kModeOff)
        why = "the receiver is off in UCON (receive mode 00)";
    else if (!clocked())
        why = "the UART's clock is off in CLKCON";
    else if (ports_.function(pins.port, pins.rx) != pins.function)
        why = std::string(pins.rx_name) + " is not in its RXD function in " + pins.pcon;
    if (!why.empty()) {
        lost(rx_lost_, why, "byte " + hex8(c.byte) + " from the host lost");
        return;
    }
    rx_lost_.clear();
    check_setting();
    // The previous byte was not read in time: it is replaced by the new one below, and the overrun
    // bit records the loss.
    if (rx_ready_) {
        reg(kUERSTAT) |= kOverrun.mask();
        reporter_.info(std::string(name()) + ": receive overrun, byte " + hex8(reg(kURXH)) + " lost");
    }
    if (c.parity_error) reg(kUERSTAT) |= kParityError.mask();
    if (c.framing_error) reg(kUERSTAT) |= kFrameError.mask();
    reg(kURXH) = c.byte;
    rx_ready_ = true;
    if (kReceiveMode.get(reg(kUCON)) == kModeInterruptOrPolling) intc_.request(rx_irq_);
}

// The firmware's setting against the terminal's, once per setting: a rate
// more than 2 % off leaves too little margin for the two ends together.
void Uart::check_setting() {
    if (!terminal_) return;
    double baud = bit_time().baud();
    // Being back within the limit clears the memory, so a later return to the same wrong setting
    // is reported anew.
    if (format() == terminal_->format && std::abs(baud - terminal_->baud) <= 0.02 * terminal_->baud) {
        mismatch_reported_.reset();
        return;
    }
    // UBRDIV has 16 bits, so ULCON above it makes a distinct key for each pair of values.
    uint32_t setting = reg(kULCON) << 16 | reg(kUBRDIV);
    if (mismatch_reported_ == setting) return;
    mismatch_reported_ = setting;
    char off[48];
    std::snprintf(off, sizeof off, "%.1f %% %s its rate", std::abs(baud - terminal_->baud) * 100 / terminal_->baud,
                  baud > terminal_->baud ? "above" : "below");
    std::string what;
    if (format() != terminal_->format) {
        what = "another frame format: characters between them come out garbled";
    } else {
        // The two directions can differ near the limit. With 8N1 and the UART 5.4 % faster than
        // the terminal, the terminal's last sample falls at 10.01 UART bits, too late, while the
        // UART's falls at 9.01 terminal bits, just in time.
        bool out = frames_decode(bit_time(), terminal_->bit_time(), format());
        bool in = frames_decode(terminal_->bit_time(), bit_time(), format());
        if (out && in)
            what = "the frames still decode both ways, with less margin than a real line needs";
        else if (!out && !in)
            what = "the frames do not decode: characters between them come out garbled";
        else
            what = std::string("only the frames ") + (out ? "to" : "from") +
                   " the terminal decode; the others come out garbled";
    }
    reporter_.guest_error(
        std::string(name()) + " runs at " + std::to_string(std::lround(baud)) + " " + format_name(format()) +
        " (ULCON " + hex32(reg(kULCON)) + ", UBRDIV " + std::to_string(reg(kUBRDIV)) + "), the console terminal at " +
        std::to_string(terminal_->baud) + " " + format_name(terminal_->format) + ", " + off + ": " + what);
}

void Uart::host_send(const std::string& bytes, Cycles gap) {
    // Without a terminal the bytes are sent at the UART's own present setting, so they match its
    // receiver.
    FrameFormat f = terminal_ ? terminal_->format : format();
    BitTime bt = terminal_ ? terminal_->bit_time() : bit_time();
    Cycles now = clock_.now();
    // On a busy line the first byte waits for the last frame and the gap; on an idle one it starts
    // at once.
    Cycles at = rx_line_.busy_until() > now ? rx_line_.busy_until() + gap : now;
    for (char c : bytes) at = rx_line_.send(at, static_cast<uint8_t>(c), f, bt) + gap;
    update();
}

uint32_t Uart::read(uint32_t offset, unsigned size) {
    // Characters completed since the last event must be in URXH and the status flags before they
    // are read.
    update();
    return RegisterBlock::read(offset, size);
}

void Uart::write(uint32_t offset, uint32_t value, unsigned size) {
    // What was due before the write is finished under the old settings; the second call then
    // reschedules event_ for the new ones, since a new divisor or format moves the receiver's next
    // completion.
    update();
    RegisterBlock::write(offset, value, size);
    update();
}

uint32_t Uart::on_read(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kUTRSTAT:
            // Worked out from the flags at each read. The transmitter is empty only when neither
            // the holding register nor the shifter has a byte.
            return kReceiveReady.set(0, rx_ready_) | kBufferEmpty.set(0, !holding_full_) |
                   kTransmitterEmpty.set(0, !holding_full_ && !shifting_);
        // Reading takes the byte, so the next character does not count as an overrun. The value
        // itself stays in the register.
        case kURXH: rx_ready_ = false; return value;
        default: return value;
    }
}

void Uart::on_write(uint32_t offset, uint32_t, uint32_t value) {
    switch (offset) {
        case kULCON:
            if (kInfrared.in(reg(kULCON))) reporter_.unimplemented(std::string(name()) + ": infrared mode");
            break;
        case kUCON: {
            uint32_t ucon = reg(kUCON);
            // The unsupported modes here and in the cases below are only reported; bytes go on
            // moving one at a time as without them.
            if (kReceiveMode.get(ucon) > kModeInterruptOrPolling || kTransmitMode.get(ucon) > kModeInterruptOrPolling)
                reporter_.unimplemented(std::string(name()) + ": DMA request mode in UCON " + hex32(value));
            if (kSendBreak.in(ucon) || kLoopBack.in(ucon))
                reporter_.unimplemented(std::string(name()) + ": break or loop-back in UCON " + hex32(value));
            if (kErrorInterrupt.in(ucon) || kRxLevelInterrupt.in(ucon) || kTxLevelInterrupt.in(ucon))
                reporter_.unimplemented(std::string(name()) + ": error-status or level-type interrupt in UCON " +
                                        hex32(value));
            break;
        }
        case kUFCON:
            if (kFifoEnable.in(reg(kUFCON))) reporter_.unimplemented(std::string(name()) + ": FIFO mode");
            break;
        case kUMCON:
            if (kAutoFlowControl.in(reg(kUMCON)))
                reporter_.unimplemented(std::string(name()) + ": automatic flow control");
            break;
        // A byte that cannot be sent is dropped at once and not kept for when the transmitter or
        // clock comes on. Otherwise it goes straight to an idle shifter or waits in holding_ until
        // update moves it on; write has just called update, so shifting_ is current.
        case kUTXH: {
            uint8_t byte = static_cast<uint8_t>(value);
            if (kTransmitMode.get(reg(kUCON)) == kModeOff)
                lost(tx_lost_, "the transmitter is off in UCON (transmit mode 00)", "byte " + hex8(byte) + " not sent");
            else if (!clocked())
                lost(tx_lost_, "the UART's clock is off in CLKCON", "byte " + hex8(byte) + " not sent");
            else if (!shifting_)
                start_frame(byte, clock_.now());
            else if (!holding_full_) {
                holding_ = byte;
                holding_full_ = true;
            } else {
                reporter_.guest_error(std::string(name()) + ": UTXH written while the holding register is full: byte " +
                                      hex8(holding_) + " overwritten by " + hex8(byte));
                holding_ = byte;
            }
            break;
        }
        default: break;
    }
}

}  // namespace vboard
