/*
 * Runs the serial audio interface in half-frame slots on the board clock: each slot sends one
 * 16-bit word from the transmit FIFO and takes in the word received during the slot before. Slots
 * aren't simulated as they pass; catch_up() runs the ones that are due when a batch event fires or
 * a register is accessed, then schedule() sets the next event. The bridge DMA fills and drains the
 * FIFOs through serve_requests(), and the attached device swaps sample pairs with run_slot().
 * Timing rests on start_ and base_slot_, which must be rebased whenever the rate changes or the
 * clock returns.
 */
#include "iis.h"

#include <algorithm>

#include "clock_power.h"
#include "io_ports.h"
#include "register_field.h"

namespace vboard {
namespace {

constexpr uint32_t kIISCON = 0x00, kIISMOD = 0x04, kIISPSR = 0x08, kIISFCON = 0x0C, kIISFIF = 0x10;
static_assert(Iis::kFifoAddress == 0x01D18010);

// IISCON.
constexpr Field kEnable = bit(0), kPrescalerOn = bit(1), kIdleCommands = bits(3, 2), kRxDma = bit(4), kTxDma = bit(5),
                kTxReady = bit(7), kRxReady = bit(6), kChannelIndex = bit(8);
constexpr uint32_t kConWritable = 0x3F;
// IISMOD.
constexpr Field kSlave = bit(8), kTransmit = bit(7), kReceive = bit(6), kLeftHigh = bit(5), kMsbJustified = bit(4),
                kSixteenBits = bit(3), kCodecClock384 = bit(2), kBitClock = bits(1, 0);
constexpr uint32_t kModWritable = 0x1FF;
// IISPSR: prescaler A clocks the interface, B the CODECLK output.
constexpr Field kPrescalerA = bits(7, 4), kPrescalerB = bits(3, 0);
// IISFCON.
constexpr Field kTxDmaMode = bit(11), kRxDmaMode = bit(10), kTxFifoOn = bit(9), kRxFifoOn = bit(8),
                kRxCount = bits(7, 4), kTxCount = bits(3, 0);
constexpr uint32_t kFconWritable = 0xF00;

// IISCON's ready flags and channel index and IISFCON's counts read the
// FIFOs and the frame; reading IISFIF takes a word from the receive FIFO.
constexpr Register kRegisters[] = {
    {kIISCON, "IISCON", 0, kConWritable},
    {kIISMOD, "IISMOD", 0, kModWritable},
    {kIISPSR, "IISPSR", 0, 0xFF},
    {kIISFCON, "IISFCON", 0, kFconWritable},
    {kIISFIF, "IISFIF", 0, 0xFFFF, Access::ReadWrite, true},
};

}  // namespace

Iis::Iis(Reporter& reporter, Clock& clock, ClockPower& clock_power, const IoPorts& ports, Dma& bdma)
    : RegisterBlock(reporter, kRegisters),
      clock_(clock),
      clock_power_(clock_power),
      ports_(ports),
      bdma_(bdma),
      batch_("IIS batch", [this](Cycles) { catch_up(); }) {
    // The DMA unit keeps a pointer to this object, so the object must stay at its address for as
    // long as the DMA may serve it.
    bdma_.connect_iis(*this);
    clock_power_.watch(ClockPower::kIIS, [this](bool on) { gate_changed(on); });
    reset();
}

bool Iis::clocked() const { return clock_power_.clock_on(ClockPower::kIIS); }

// Stopped, the interface holds its place in the frame; it goes on from there
// when its clock runs again.
void Iis::gate_changed(bool on) {
    if (on) {
        // Rebasing comes before schedule(), so that the time spent without a clock does not count
        // as slots to catch up on.
        rebase();
        schedule();
        tell_clocks();
        return;
    }
    catch_up();
    clock_.cancel(batch_);
    if (device_) device_->iis_clocks(frame_cycles(), 0);
}

void Iis::reset() {
    RegisterBlock::reset();
    clock_.cancel(batch_);
    tx_.clear();
    rx_.clear();
    running_ = false;
    lines_ok_ = true;
    start_ = 0;
    base_slot_ = next_slot_ = 0;
    left_out_ = 0;
    frame_in_ = {};
}

// in_catch_up_ is set only within catch_up().
void Iis::state(StateArchive& archive) {
    archive.section(name());
    registers_state(archive);
    for (Fifo* f : {&tx_, &rx_}) {
        archive.io(f->entries);
        archive.io(f->head);
        archive.io(f->count);
        archive.check(f->head < kFifoDepth && f->count <= kFifoDepth, "IIS: FIFO position past its depth");
    }
    archive.io(running_);
    archive.io(lines_ok_);
    archive.io(start_);
    archive.io(base_slot_);
    archive.io(next_slot_);
    archive.io(left_out_);
    archive.io(frame_in_);
    clock_.event_state(archive, batch_);
}

// MCLK cycles for one frame, which is two slots. With prescaler A at 3 a frame takes 4 * 256 =
// 1024 cycles, or 4 * 384 = 1536 with the 384 fs codec clock.
Cycles Iis::frame_cycles() const {
    return Cycles(kPrescalerA.get(reg(kIISPSR)) + 1) * (kCodecClock384.in(reg(kIISMOD)) ? 384 : 256);
}

bool Iis::transmitting() const { return running_ && kTransmit.in(reg(kIISMOD)); }
bool Iis::receiving() const { return running_ && kReceive.in(reg(kIISMOD)); }
// A request needs all of these at once: the interface running in that direction, the FIFO on, its
// DMA mode chosen in IISFCON and the DMA request enabled in IISCON.
bool Iis::tx_requests() const {
    uint32_t fcon = reg(kIISFCON);
    return transmitting() && kTxFifoOn.in(fcon) && kTxDmaMode.in(fcon) && kTxDma.in(reg(kIISCON));
}
bool Iis::rx_requests() const {
    uint32_t fcon = reg(kIISFCON);
    return receiving() && kRxFifoOn.in(fcon) && kRxDmaMode.in(fcon) && kRxDma.in(reg(kIISCON));
}

// The loops have no body because serving a request moves the unit, through fifo_write() or
// fifo_read(). Each ends when the FIFO is full or empty, or when no channel takes the request.
void Iis::serve_requests() {
    while (tx_requests() && !tx_.full() && bdma_.serve_iis(true)) {
    }
    while (rx_requests() && rx_.count > 0 && bdma_.serve_iis(false)) {
    }
}

// Even slots carry the first word of a frame, odd ones the second. Slot 4 pops a word into
// left_out_; slot 5 pops the other and hands over the pair, stamped with the time of slot 4. An
// empty or disabled transmit FIFO sends 0, so the slots keep their pace.
void Iis::run_slot() {
    uint64_t slot = next_slot_++;
    bool second = slot % 2 != 0;
    bool swapped = kLeftHigh.in(reg(kIISMOD));
    if (transmitting()) {
        uint16_t v = kTxFifoOn.in(reg(kIISFCON)) && tx_.count > 0 ? tx_.pop() : 0;
        if (!second) {
            left_out_ = v;
        } else if (device_ && lines_ok_) {
            auto first = static_cast<int16_t>(left_out_), next = static_cast<int16_t>(v);
            if (swapped) std::swap(first, next);
            device_->iis_transmit(first, next, slot_time(slot - 1));
        }
    }
    // A received word is complete at the end of its slot.
    if (receiving() && slot > 0) {
        // Reception runs one slot behind. Slot 5 ends slot 4, so it fetches the whole frame from
        // the device and queues its first word; slot 6 queues the second from frame_in_. A word
        // that finds the FIFO full is dropped.
        bool done_second = (slot - 1) % 2 != 0;
        if (!done_second) {
            frame_in_ = device_ && lines_ok_ ? device_->iis_receive() : std::pair<int16_t, int16_t>{};
            if (swapped) std::swap(frame_in_.first, frame_in_.second);
        }
        uint16_t v = static_cast<uint16_t>(done_second ? frame_in_.second : frame_in_.first);
        if (kRxFifoOn.in(reg(kIISFCON)) && !rx_.full()) rx_.push(v);
    }
    serve_requests();
}

void Iis::catch_up() {
    // Serving a request can lead back here, as the DMA brings its peripheral up to the present;
    // the flag stops that nested call from running slots in the middle of one.
    if (in_catch_up_ || !clocked()) return;
    in_catch_up_ = true;
    // Requests that became possible since the last slot are served first, so that the next slot
    // finds their words in the FIFO.
    if (running_) serve_requests();
    while (running_ && slot_time(next_slot_) <= clock_.now()) run_slot();
    in_catch_up_ = false;
    schedule();
}

// Requests are served on the batch event, never inside the register access
// that made them possible: the channel takes a few bus cycles to answer, and
// a terminal count then interrupts after the instruction's block.
void Iis::channel_ready() {
    if (running_ && clocked()) clock_.schedule(batch_, clock_.now());
}

// The next batch, or the slot of a terminal count if that comes first: in
// the steady state one unit moves per slot.
void Iis::schedule() {
    clock_.cancel(batch_);
    if (!running_ || !clocked()) return;
    Cycles due = clock_.now() + kBatch;
    for (bool transmit : {true, false}) {
        if (!(transmit ? tx_requests() : rx_requests())) continue;
        uint32_t left = bdma_.iis_units_to_interrupt(transmit);
        // With 3 units left and slot 10 next, the last unit moves in slot 12, which is 10 + 3 - 1.
        // A count of 0 means no channel serves that side, and sets no date.
        if (left > 0) due = std::min(due, slot_time(next_slot_ + left - 1));
    }
    // Nothing can move before the next slot, so an earlier event would find no work.
    clock_.schedule(batch_, std::max(due, slot_time(next_slot_)));
}

// Makes the present the origin for the slots still to run, without renumbering them: next_slot_
// keeps its parity, so a frame half sent is completed with its second word.
void Iis::rebase() {
    start_ = clock_.now();
    base_slot_ = next_slot_;
}

// These settings are only reported. The slots go on as 16-bit master transfers, and the serial bit
// clock does not enter the timing.
void Iis::check_mode() {
    uint32_t mod = reg(kIISMOD);
    if (kSlave.in(mod)) reporter_.unimplemented("IIS: slave mode (IISMOD " + hex32(mod) + "): nothing clocks it");
    if (!kSixteenBits.in(mod)) reporter_.unimplemented("IIS: 8-bit channels (IISMOD " + hex32(mod) + ")");
    if (kMsbJustified.in(mod)) reporter_.unimplemented("IIS: MSB-justified format (IISMOD " + hex32(mod) + ")");
    if (kBitClock.get(mod) == 0 || kBitClock.get(mod) == 3)
        reporter_.unimplemented("IIS: serial bit clock " + std::to_string(kBitClock.get(mod)) + " (IISMOD " +
                                hex32(mod) + "): 16-bit channels need 32 fs or 48 fs");
}

// The pins are looked at only when the interface starts; lines_ok_ then holds until the next
// start. With it false the slots still run and drain the transmit FIFO, but received words are 0.
void Iis::check_pins() {
    bool ok = ports_.function(Port::E, 8) == IoPorts::Function::Alt1;
    for (int pin = 0; pin < 4; ++pin) ok = ok && ports_.function(Port::C, pin) == IoPorts::Function::Alt2;
    lines_ok_ = ok;
    if (!ok)
        reporter_.hardware_rule(
            "IIS started with PC0..PC3 not in their IIS functions (PCONC) or PE8 not CODECLK (PCONE): the codec gets "
            "no samples");
}

void Iis::tell_clocks() {
    if (!device_) return;
    // CODECLK depends on the prescaler, the clock gate and PE8, not on whether the interface is
    // running. The device gets the divider, B + 1, or 0 for no clock.
    bool codeclk = kPrescalerOn.in(reg(kIISCON)) && clocked() && ports_.function(Port::E, 8) == IoPorts::Function::Alt1;
    device_->iis_clocks(frame_cycles(), codeclk ? Cycles(kPrescalerB.get(reg(kIISPSR)) + 1) : 0);
}

void Iis::con_written(uint32_t value) {
    bool was = running_;
    uint32_t con = reg(kIISCON);
    if (kIdleCommands.in(con)) reporter_.unimplemented("IIS: channel idle commands (IISCON " + hex32(value) + ")");
    bool start = kEnable.in(con) && kPrescalerOn.in(con);
    if (kEnable.in(con) && !kPrescalerOn.in(con))
        reporter_.guest_error("IIS: started with its prescaler off (IISCON " + hex32(value) + "): no clock runs it");
    tell_clocks();
    // The FIFOs are left alone here, so words written before the start are the first to go out.
    // The first slot runs from the batch event, not inside this write.
    if (start && !was) {
        check_mode();
        check_pins();
        running_ = true;
        start_ = clock_.now();
        base_slot_ = next_slot_ = 0;
        if (clocked()) clock_.schedule(batch_, start_);
        return;
    }
    // Stopping discards whatever both FIFOs still hold.
    if (!start && was) {
        running_ = false;
        tx_.clear();
        rx_.clear();
    }
    schedule();
}

uint32_t Iis::fifo_read() { return kRxFifoOn.in(reg(kIISFCON)) && rx_.count > 0 ? rx_.pop() : 0; }

// Serves both the CPU and the DMA. Only the low 16 bits are kept, and a word written to a full or
// disabled FIFO is lost.
void Iis::fifo_write(uint32_t value) {
    if (kTxFifoOn.in(reg(kIISFCON)) && !tx_.full()) tx_.push(static_cast<uint16_t>(value));
}

uint32_t Iis::read(uint32_t offset, unsigned size) {
    clock_power_.check_clocked(ClockPower::kIIS, "IIS");
    catch_up();
    return RegisterBlock::read(offset, size);
}

void Iis::write(uint32_t offset, uint32_t value, unsigned size) {
    clock_power_.check_clocked(ClockPower::kIIS, "IIS");
    // Slots already due must run under the old settings before the register changes.
    catch_up();
    RegisterBlock::write(offset, value, size);
}

uint32_t Iis::on_read(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kIISCON: {
            uint32_t fcon = reg(kIISFCON);
            value = kTxReady.set(value, kTxFifoOn.in(fcon) && !tx_.full());
            value = kRxReady.set(value, kRxFifoOn.in(fcon) && rx_.count > 0);
            // next_slot_ is the slot still to come, so the one on the line is next_slot_ - 1: with
            // next_slot_ at 6, slot 5 is under way and the index reads 1.
            return kChannelIndex.set(value, running_ && next_slot_ > 0 && (next_slot_ - 1) % 2 != 0);
        }
        case kIISFCON: return kTxCount.set(kRxCount.set(value, rx_.count), tx_.count);
        case kIISFIF: return fifo_read();  // draining makes no DMA request possible
        default: return value;
    }
}

void Iis::on_write(uint32_t offset, uint32_t, uint32_t value) {
    switch (offset) {
        case kIISCON: con_written(value); break;
        case kIISMOD:
            tell_clocks();
            if (running_) {
                check_mode();
                // The slot length may have changed; without a new origin, the slots already run
                // would be timed again at the new length.
                rebase();
                schedule();
            }
            break;
        case kIISPSR:
            tell_clocks();
            if (running_) {
                rebase();
                schedule();
            }
            break;
        case kIISFCON:
            if (!kTxFifoOn.in(reg(kIISFCON))) tx_.clear();
            if (!kRxFifoOn.in(reg(kIISFCON))) rx_.clear();
            // The new DMA mode bits may have made a request possible; the batch event serves it.
            channel_ready();
            break;
        case kIISFIF: fifo_write(value); break;
        default: break;
    }
}

}  // namespace vboard
