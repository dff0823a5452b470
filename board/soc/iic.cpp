#include "iic.h"

#include <iterator>
#include <utility>

#include "clock_power.h"
#include "interrupt_controller.h"
#include "io_ports.h"
#include "register_field.h"

namespace vboard {
namespace {

constexpr uint32_t kIICCON = 0x00, kIICSTAT = 0x04, kIICADD = 0x08, kIICDS = 0x0C;

// IICCON.
constexpr Field kAckEnable = bit(7), kClockSource = bit(6), kIntEnable = bit(5), kPending = bit(4);
constexpr Field kDivider = bits(3, 0);
// IICSTAT: bit 5 writes START (1) or STOP (0) and reads busy; bit 0 is the
// last ACK bit. Bits 3..1 (arbitration, addressed as slave, address zero)
// read 0 with one master and no slave mode.
constexpr Field kMode = bits(7, 6), kStartBusy = bit(5), kOutputEnable = bit(4), kLastBit = bit(0);
constexpr uint32_t kMasterReceive = 2, kMasterTransmit = 3;
constexpr uint32_t kWritableStat = kMode.mask() | kStartBusy.mask() | kOutputEnable.mask();
static_assert(kWritableStat == 0xF0);

constexpr Cycles kByteClocks = 9;  // eight data bits and the ACK bit

// The pending flag, the busy bit and the last ACK bit read the controller's
// state; they are not held.
constexpr Register kRegisters[] = {
    {kIICCON, "IICCON", 0, 0xFF & ~kPending.mask()},
    {kIICSTAT, "IICSTAT", 0, kWritableStat},
    {kIICADD, "IICADD", 0, 0xFF},
    {kIICDS, "IICDS", 0, 0xFF},
};

}  // namespace

Iic::Iic(Reporter& reporter, Clock& clock, InterruptController& intc, ClockPower& clock_power, const IoPorts& ports)
    : RegisterBlock(reporter, kRegisters),
      clock_(clock),
      intc_(intc),
      clock_power_(clock_power),
      ports_(ports),
      step_end_("IIC step end", [this](Cycles late) { finish(late); }),
      ack_time_("IIC acknowledge", [this](Cycles late) { acknowledge(late); }),
      edge_("IIC clock edge", [this](Cycles late) { next_edge(late); }) {
    clock_power_.watch(ClockPower::kIIC, [this](bool on) { gate_changed(on); });
    reset();
}

bool Iic::clocked() const { return clock_power_.clock_on(ClockPower::kIIC); }

// With its clock off the controller stands still in the middle of its step,
// SCL and SDA as they are, and finishes the step once the clock runs again;
// a step asked for meanwhile begins then.
void Iic::gate_changed(bool on) {
    Event* events[] = {&step_end_, &ack_time_, &edge_};
    if (!on) {
        stopped_at_ = clock_.now();
        for (size_t i = 0; i < std::size(events); ++i) {
            frozen_[i] = events[i]->pending();
            clock_.cancel(*events[i]);
        }
        return;
    }
    Cycles shift = clock_.now() - stopped_at_;
    for (size_t i = 0; i < std::size(events); ++i)
        if (std::exchange(frozen_[i], false)) clock_.schedule(*events[i], events[i]->due() + shift);
    for (size_t i = next_edge_; i < edges_.size(); ++i) edges_[i].at += shift;
    if (waiting_ != Step::None) begin(std::exchange(waiting_, Step::None));
}

void Iic::reset() {
    RegisterBlock::reset();
    clock_.cancel(step_end_);
    clock_.cancel(ack_time_);
    clock_.cancel(edge_);
    pending_ = busy_ = last_bit_ = false;
    start_requested_ = stop_requested_ = false;
    step_ = waiting_ = Step::None;
    frozen_ = {};
    stopped_at_ = 0;
    step_ack_ = connected_ = receiving_ = false;
    received_ = sending_ = 0;
    off_bus_reported_ = false;
    edges_.clear();
    next_edge_ = 0;
    if (!scl_ || !sda_) {
        scl_ = sda_ = true;
        if (lines_listener_) lines_listener_(true, true);
    }
}

void Iic::state(StateArchive& archive) {
    archive.section(name());
    registers_state(archive);
    archive.io(pending_);
    archive.io(busy_);
    archive.io(last_bit_);
    archive.io(start_requested_);
    archive.io(stop_requested_);
    archive.io(step_);
    archive.io(waiting_);
    archive.io(frozen_);
    archive.io(stopped_at_);
    archive.io(step_ack_);
    archive.io(connected_);
    archive.io(receiving_);
    archive.io(received_);
    archive.io(sending_);
    archive.io(off_bus_reported_);
    edges_.resize(archive.io_count(edges_.size(), sizeof(Edge::at) + 2));
    for (Edge& e : edges_) {
        archive.io(e.at);
        archive.io(e.scl);
        archive.io(e.sda);
    }
    archive.io(next_edge_);
    archive.check(next_edge_ <= edges_.size(), "IIC: next edge past the planned ones");
    archive.io(scl_);
    archive.io(sda_);
    clock_.event_state(archive, step_end_);
    clock_.event_state(archive, ack_time_);
    clock_.event_state(archive, edge_);
}

Cycles Iic::scl_period() const {
    uint32_t iiccon = reg(kIICCON);
    Cycles source = kClockSource.in(iiccon) ? 512 : 16;
    return source * (kDivider.get(iiccon) + 1);
}

void Iic::check_gate() const { clock_power_.check_clocked(ClockPower::kIIC, "IIC"); }

uint32_t Iic::read(uint32_t offset, unsigned size) {
    check_gate();
    return RegisterBlock::read(offset, size);
}

void Iic::write(uint32_t offset, uint32_t value, unsigned size) {
    check_gate();
    RegisterBlock::write(offset, value, size);
}

uint32_t Iic::on_read(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kIICCON: return kPending.set(value, pending_);
        case kIICSTAT: return kLastBit.set(kStartBusy.set(value, busy_), last_bit_);
        default: return value;
    }
}

void Iic::on_write(uint32_t offset, uint32_t old, uint32_t value) {
    switch (offset) {
        case kIICCON: iiccon_written(value & 0xFF); break;
        case kIICSTAT: iicstat_written(value & 0xFF); break;
        case kIICADD:
            // The chip latches its own address only with serial output off.
            if (kOutputEnable.in(reg(kIICSTAT))) reg(kIICADD) = old;
            break;
        case kIICDS:
            if (!kOutputEnable.in(reg(kIICSTAT))) {
                reg(kIICDS) = old;
                reporter_.guest_error("IIC: IICDS written with serial output off (IICSTAT bit 4): the chip ignores it");
                break;
            }
            if (step_ == Step::Byte || step_ == Step::Start || step_ == Step::RepeatedStart)
                reporter_.hardware_rule(std::string("IIC: IICDS written while ") + on_the_bus() +
                                        ": it is the shift register");
            break;
        default: break;
    }
}

// Writing the pending flag 0 resumes the held bus; writing it 1 does nothing.
void Iic::iiccon_written(uint32_t value) {
    bool resume = pending_ && !kPending.in(value);
    if (!resume) return;
    pending_ = false;
    if (start_requested_)
        begin(Step::RepeatedStart);
    else if (stop_requested_)
        begin(Step::Stop);
    else
        begin(Step::Byte);
}

const char* Iic::on_the_bus() const {
    switch (step_) {
        case Step::Start:  // the address byte follows at once
        case Step::RepeatedStart:
        case Step::Byte: return "a byte is on the bus";
        case Step::Stop: return "the STOP is going out";
        case Step::None: break;
    }
    return "the bus is held";
}

void Iic::iicstat_written(uint32_t value) {
    bool start = kStartBusy.in(value);
    if (step_ == Step::Stop && start) {
        // The controller makes a START only on a free bus; this one is lost.
        reporter_.guest_error("IIC: START written (IICSTAT " + hex32(value) +
                              ") while the STOP is going out: the controller ignores it; IICSTAT bit 5 reads 1 "
                              "until the bus is free");
        return;
    }
    if (step_ != Step::None)
        reporter_.hardware_rule("IIC: IICSTAT written (" + hex32(value) + ") while " + on_the_bus());
    if (busy_) {
        // Taken when the held bus is resumed.
        start_requested_ = start;
        stop_requested_ = !start;
        return;
    }
    if (!start) return;
    uint32_t mode = kMode.get(value);
    if (mode != kMasterReceive && mode != kMasterTransmit) {
        reporter_.unimplemented("IIC: START in slave mode (IICSTAT " + hex32(value) + ")");
        return;
    }
    if (!kOutputEnable.in(value)) {
        reporter_.guest_error("IIC: START with serial output off (IICSTAT " + hex32(value) + "): nothing happens");
        return;
    }
    begin(Step::Start);
}

bool Iic::on_bus() {
    bool ok = ports_.function(Port::F, 0) == IoPorts::Function::Alt1 &&
              ports_.function(Port::F, 1) == IoPorts::Function::Alt1;
    if (ok) {
        off_bus_reported_ = false;
    } else if (!off_bus_reported_) {
        off_bus_reported_ = true;
        reporter_.guest_error(
            "IIC: PF0/PF1 are not in their IICSCL/IICSDA functions in PCONF: nothing reaches the bus; further steps "
            "lost for this reason are not reported");
    }
    return ok;
}

// Every target sees every byte: no short cut once one has acknowledged.
bool Iic::send_byte(uint8_t byte, bool address) {
    bool ack = false;
    for (IicTarget* t : targets_) ack = (address ? t->address(byte) : t->write(byte)) || ack;
    return ack;
}

uint8_t Iic::receive_byte(bool ack) {
    uint8_t byte = 0xFF;
    for (IicTarget* t : targets_) byte &= t->read(ack);
    return byte;
}

void Iic::begin(Step step) {
    if (!clocked()) {
        waiting_ = step;
        return;
    }
    start_requested_ = stop_requested_ = false;
    Cycles now = clock_.now(), period = scl_period(), half = period / 2;
    connected_ = on_bus();
    step_ = step;
    if (step == Step::Stop) {
        if (lines_listener_) plan_stop(now, half);
        clock_.schedule(step_end_, now + period);
        if (lines_listener_) next_edge(0);
        return;
    }
    Cycles byte_at = now;
    if (step == Step::Start || step == Step::RepeatedStart) {
        busy_ = true;
        if (connected_)
            for (IicTarget* t : targets_) t->start();
        byte_at = now + (step == Step::Start ? half : 3 * half);
        if (lines_listener_) plan_start(now, half, step == Step::RepeatedStart);
    }
    receiving_ = step == Step::Byte && kMode.get(reg(kIICSTAT)) == kMasterReceive;
    if (receiving_) {
        // The target drives all eight bits; the master answers in the ninth.
        step_ack_ = kAckEnable.in(reg(kIICCON));
        received_ = connected_ ? receive_byte(step_ack_) : 0xFF;
        if (lines_listener_) {
            plan_bits(byte_at, half, received_);
            plan_ack(byte_at + 8 * period, half, step_ack_);
        }
    } else {
        // The receiving target answers once the eighth bit is in.
        sending_ = static_cast<uint8_t>(reg(kIICDS));
        if (lines_listener_) plan_bits(byte_at, half, sending_);
        clock_.schedule(ack_time_, byte_at + 8 * period);
    }
    clock_.schedule(step_end_, byte_at + kByteClocks * period);
    // The lines change at this very access.
    if (lines_listener_) next_edge(0);
}

void Iic::acknowledge(Cycles late) {
    step_ack_ = connected_ && send_byte(sending_, step_ != Step::Byte);
    if (!lines_listener_) return;
    plan_ack(clock_.now() - late, scl_period() / 2, step_ack_);
    next_edge(0);
}

void Iic::finish(Cycles) {
    Step step = step_;
    step_ = Step::None;
    if (step == Step::Stop) {
        busy_ = false;
        if (connected_)
            for (IicTarget* t : targets_) t->stop();
        return;
    }
    if (receiving_) reg(kIICDS) = received_;
    last_bit_ = !step_ack_;
    if (!kIntEnable.in(reg(kIICCON))) {
        // The chip's pending flag works only with the interrupt enabled.
        reporter_.guest_error(
            "IIC: a byte ended with IICCON bit 5 clear: the pending flag does not set without the interrupt enable, "
            "and the bus stays held");
        return;
    }
    pending_ = true;
    intc_.request(Irq::IIC);
}

// The waveform: SDA changes while SCL is low, except for START (SDA falls
// with SCL high) and STOP (SDA rises with SCL high).
void Iic::plan(Cycles at, bool scl, bool sda) {
    if (next_edge_ == edges_.size()) {
        edges_.clear();
        next_edge_ = 0;
    }
    edges_.push_back({at, scl, sda});
    if (!edge_.pending()) clock_.schedule(edge_, edges_[next_edge_].at);
}

void Iic::plan_start(Cycles at, Cycles half, bool repeated) {
    if (repeated) {
        plan(at, false, true);
        plan(at + half, true, true);
        at += 2 * half;
    }
    plan(at, true, false);
    plan(at + half, false, false);
}

// One bit: SDA set while SCL is low, then a clock pulse.
void Iic::plan_bit(Cycles at, Cycles half, bool sda) {
    plan(at, false, sda);
    plan(at + half, true, sda);
    plan(at + 2 * half, false, sda);
}

void Iic::plan_bits(Cycles at, Cycles half, uint8_t byte) {
    for (unsigned i = 0; i < 8; ++i) plan_bit(at + 2 * half * i, half, (byte >> (7 - i)) & 1);
}

// The ACK bit pulls SDA low; without it SDA stays high.
void Iic::plan_ack(Cycles at, Cycles half, bool ack) { plan_bit(at, half, !ack); }

void Iic::plan_stop(Cycles at, Cycles half) {
    plan(at, false, false);
    plan(at + half, true, false);
    plan(at + 2 * half, true, true);
}

void Iic::next_edge(Cycles) {
    while (next_edge_ < edges_.size() && edges_[next_edge_].at <= clock_.now()) {
        const Edge& e = edges_[next_edge_++];
        if (e.scl == scl_ && e.sda == sda_) continue;
        scl_ = e.scl;
        sda_ = e.sda;
        if (lines_listener_) lines_listener_(scl_, sda_);
    }
    if (next_edge_ < edges_.size()) clock_.schedule(edge_, edges_[next_edge_].at);
}

}  // namespace vboard
