/*
 * Rebuilds bytes from level changes on three port pins and passes each to sink_ with a flag
 * telling address from data. Every edge leaves a time stamp, and later edges measure set-up and
 * clock phases against those stamps. A shortfall waits in violation_ until its byte is complete
 * and is reported with it. The hold of the mode line can only be judged afterwards, so last_byte_
 * keeps the finished byte for that.
 */
#include "l3_bus.h"

#include <cstdio>

namespace vboard {
namespace {

constexpr int kDataPin = 9;   // PA9
constexpr int kModePin = 4;   // PB4
constexpr int kClockPin = 5;  // PB5

double ns_since(Cycles then, Cycles now) { return static_cast<double>(now - then) * 1e9 / kMclkHz; }

}  // namespace

L3Bus::L3Bus(Reporter& reporter, const Clock& clock, IoPorts& ports)
    : reporter_(reporter), clock_(clock), ports_(ports) {
    // The listener captures this, so the object must stay at its address while the ports can call
    // it.
    ports_.listen([this](Port port, int pin, bool level) { pin_changed(port, pin, level); });
}

void L3Bus::state(StateArchive& archive) {
    archive.section("L3");
    archive.io(data_changed_);
    archive.io(mode_changed_);
    archive.io(clock_rose_);
    archive.io(clock_fell_);
    archive.io(shift_);
    archive.io(bits_);
    archive.io(violation_);
    archive.io(last_byte_);
}

// Keeps only the first shortfall of a byte; later ones are dropped until violation_ is cleared.
void L3Bus::check(double ns, double min, const char* what) {
    if (ns >= min || !violation_.empty()) return;
    char text[160];
    std::snprintf(text, sizeof text, "%s of %.0f ns, the codec needs at least %.0f ns", what, ns, min);
    violation_ = text;
}

void L3Bus::pin_changed(Port port, int pin, bool level) {
    Cycles now = clock_.now();
    if (port == Port::A && pin == kDataPin) {
        data_changed_ = now;
    } else if (port == Port::B && pin == kModePin) {
        // Must come before the reset below, which drops a partly shifted byte so that the next one
        // starts at bit 0.
        check_mode_hold(now);
        mode_changed_ = now;
        bits_ = 0;
        shift_ = 0;
        violation_.clear();
    } else if (port == Port::B && pin == kClockPin) {
        if (level) {
            rising_edge();
        } else {
            // After the eighth rising edge bits_ is 0 again and the byte already delivered, so
            // this phase is not measured.
            if (bits_ > 0) check(ns_since(clock_rose_, now), kMinClockPhaseNs, "L3CLOCK high phase");
            clock_fell_ = now;
        }
    }
}

// The codec still needs L3MODE for a while after the byte's last edge.
void L3Bus::check_mode_hold(Cycles now) {
    if (!last_byte_) return;
    double ns = ns_since(clock_rose_, now);
    auto [byte, address] = *last_byte_;
    last_byte_.reset();
    if (ns >= kMinModeHoldNs) return;
    char text[160];
    std::snprintf(text, sizeof text,
                  "L3: L3MODE changed %.0f ns after the last clock edge of %s byte 0x%02X, the "
                  "codec needs a hold of at least %.0f ns",
                  ns, address ? "address" : "data", byte, kMinModeHoldNs);
    reporter_.hardware_rule(text);
}

void L3Bus::rising_edge() {
    Cycles now = clock_.now();
    // A further clock edge with the mode unchanged ends the wait for the previous byte's hold.
    last_byte_.reset();
    if (bits_ == 0) violation_.clear();
    check(ns_since(clock_fell_, now), kMinClockPhaseNs, "L3CLOCK low phase");
    check(ns_since(data_changed_, now), kMinSetUpNs, "L3DATA set-up");
    check(ns_since(mode_changed_, now), kMinSetUpNs, "L3MODE set-up");
    clock_rose_ = now;
    // The lowest bit comes first: levels 1, 0, 1 and then five 0s give 0x05.
    if (ports_.level(Port::A, kDataPin)) shift_ |= static_cast<uint8_t>(1u << bits_);
    if (++bits_ < 8) return;
    bool address = !ports_.level(Port::B, kModePin);
    uint8_t byte = shift_;
    if (!violation_.empty()) {
        reporter_.hardware_rule(std::string("L3: ") + (address ? "address" : "data") + " byte " + hex8(byte) +
                                " with an " + violation_);
    }
    bits_ = 0;
    shift_ = 0;
    violation_.clear();
    last_byte_.emplace(byte, address);
    if (sink_) sink_(byte, address);
}

}  // namespace vboard
