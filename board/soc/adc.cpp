/*
 * Runs each conversion as a chain of two clock events: a write to ADCCON schedules begin_, which
 * samples the input and schedules end_, which publishes the sample, raises the flag and requests
 * the interrupt. The sample waits in sampled_ in between, so ADCDAT keeps the previous result
 * until the end. While the clock is gated off, held_ takes the place of the pending events, so
 * code asking whether a conversion is under way must look at both.
 */
#include "adc.h"

#include <algorithm>
#include <cmath>

#include "clock_power.h"
#include "interrupt_controller.h"
#include "register_field.h"

namespace vboard {
namespace {

constexpr uint32_t kADCCON = 0x00, kADCPSR = 0x04, kADCDAT = 0x08;

constexpr Field kStart = bit(0), kReadStart = bit(1), kInput = bits(4, 2), kSleep = bit(5), kFlag = bit(6);

// ADCCON out of reset: asleep, AIN0.
constexpr Register kRegisters[] = {
    {kADCCON, "ADCCON", 0x20, 0x3F},
    {kADCPSR, "ADCPSR", 0, 0xFF},
    {kADCDAT, "ADCDAT", 0, 0, Access::ReadOnly},
};
constexpr uint32_t kClocksPerConversion = 16;
static_assert(kInput.mask() == 0x1C && kFlag.mask() == 0x40);

}  // namespace

Adc::Adc(Reporter& reporter, Clock& clock, InterruptController& intc, ClockPower& clock_power)
    : RegisterBlock(reporter, kRegisters),
      clock_(clock),
      intc_(intc),
      clock_power_(clock_power),
      begin_("ADC conversion start", [this](Cycles late) { begin(late); }),
      end_("ADC conversion end", [this](Cycles) { end(); }) {
    clock_power_.watch(ClockPower::kADC, [this](bool on) { gate_changed(on); });
    reset();
}

// Keeps the distance to each event, not its due time: an event due at 1000 when the clock stops at
// 900 is held as 100, and falls due at 5100 if the clock returns at 5000. Slot 0 of held_ belongs
// to begin_ and slot 1 to end_; on_write relies on that order.
void Adc::gate_changed(bool on) {
    Event* events[] = {&begin_, &end_};
    for (size_t i = 0; i < held_.size(); ++i) {
        Event& e = *events[i];
        if (!on && e.pending()) {
            held_[i] = e.due() - clock_.now();
            clock_.cancel(e);
        } else if (on && held_[i]) {
            clock_.schedule_in(e, *held_[i]);
            held_[i].reset();
        }
    }
}

void Adc::reset() {
    RegisterBlock::reset();
    clock_.cancel(begin_);
    clock_.cancel(end_);
    held_ = {};
    sampled_ = 0;
    flag_ = false;
}

void Adc::state(StateArchive& archive) {
    archive.section(name());
    registers_state(archive);
    archive.io(flag_);
    archive.io(sampled_);
    for (std::optional<Cycles>& h : held_) archive.io(h);
    clock_.event_state(archive, begin_);
    clock_.event_state(archive, end_);
}

// ADCPSR 0 gives 2 MCLK cycles and 255 gives 512.
Cycles Adc::adc_clock() const { return 2 * (Cycles(reg(kADCPSR)) + 1); }

bool Adc::clocked() const { return clock_power_.clock_on(ClockPower::kADC); }

uint32_t Adc::sample(Cycles at) {
    const Input& in = inputs_[kInput.get(reg(kADCCON))];
    double level = in ? in(at) : 0.0;
    double code = std::lround(level * kMaxResult);
    return static_cast<uint32_t>(std::clamp(code, 0.0, double(kMaxResult)));
}

// Timed from when the start was due, however late the event runs.
void Adc::begin(Cycles late) {
    reg(kADCCON) = kStart.set(reg(kADCCON), 0);
    flag_ = false;
    // Subtracting the delay keeps it out of the result: a start due at 1000 but run at 1003
    // samples at 1000 and, with ADCPSR 0, ends at 1032.
    Cycles at = clock_.now() - late;
    sampled_ = sample(at);
    clock_.schedule(end_, at + kClocksPerConversion * adc_clock());
}

void Adc::end() {
    reg(kADCDAT) = sampled_;
    flag_ = true;
    intc_.request(Irq::ADC);
}

uint32_t Adc::read(uint32_t offset, unsigned size) {
    clock_power_.check_clocked(ClockPower::kADC, "ADC");
    return RegisterBlock::read(offset, size);
}

void Adc::write(uint32_t offset, uint32_t value, unsigned size) {
    clock_power_.check_clocked(ClockPower::kADC, "ADC");
    RegisterBlock::write(offset, value, size);
}

uint32_t Adc::on_read(uint32_t offset, uint32_t value) { return offset == kADCCON ? kFlag.set(value, flag_) : value; }

void Adc::on_write(uint32_t offset, uint32_t old, uint32_t value) {
    if (offset != kADCCON) return;
    uint32_t& adccon = reg(kADCCON);
    // A start already taken stays taken; bit 0 reads 1 until it begins.
    bool latched = begin_.pending() || held_[0];
    if (latched) adccon = kStart.set(adccon, 1);
    if (kReadStart.in(adccon) && !kReadStart.in(old))
        reporter_.unimplemented("ADC: conversion started by reading ADCDAT (ADCCON " + hex32(value) + ")");
    if (kSleep.in(adccon) && (latched || end_.pending() || held_[1])) {
        clock_.cancel(begin_);
        clock_.cancel(end_);
        held_ = {};
        reporter_.guest_error("ADC: converter put to sleep during a conversion (ADCCON " + hex32(value) + ")");
    }
    if (!kStart.in(value) || latched) return;
    if (kSleep.in(adccon) || !clocked()) {
        reporter_.guest_error(
            std::string("ADC: conversion started while ") +
            (kSleep.in(adccon) ? "the converter sleeps (ADCCON bit 5)" : "the ADC's clock is off in CLKCON") +
            ": it never begins");
        return;
    }
    // A start during a running conversion replaces it: the old end must go, or it would raise the
    // flag and interrupt for the abandoned sample.
    clock_.cancel(end_);
    clock_.schedule_in(begin_, adc_clock());
}

}  // namespace vboard
