#include "io_ports.h"

#include <cassert>

#include "interrupt_controller.h"
#include "register_field.h"

namespace vboard {
namespace {

// Register offsets: PCON, PDAT and (for C..G) PUP of each port, in order.
constexpr uint32_t kPCON[IoPorts::kPorts] = {0x00, 0x08, 0x10, 0x1C, 0x28, 0x34, 0x40};
constexpr uint32_t kPDAT[IoPorts::kPorts] = {0x04, 0x0C, 0x14, 0x20, 0x2C, 0x38, 0x44};
constexpr uint32_t kPUP[IoPorts::kPorts] = {0, 0, 0x18, 0x24, 0x30, 0x3C, 0x48};
constexpr uint32_t kSPUCR = 0x4C, kEXTINT = 0x50, kEXTINTPND = 0x54;
static_assert(kPDAT[1] == 0x0C && kPCON[6] == 0x40 && kEXTINTPND == 0x54);

constexpr int kPins[IoPorts::kPorts] = {10, 11, 16, 8, 9, 9, 8};
constexpr uint32_t kResetPcon[IoPorts::kPorts] = {0x3FF, 0x7FF, 0xAAAAAAAA, 0, 0, 0, 0};

constexpr Irq kEintSource[4] = {Irq::EINT0, Irq::EINT1, Irq::EINT2, Irq::EINT3};

}  // namespace

IoPorts::IoPorts(Reporter& reporter, InterruptController& intc) : RegisterBlock(reporter), intc_(intc) { reset(); }

int IoPorts::pin_count(Port port) { return kPins[static_cast<int>(port)]; }

void IoPorts::reset() {
    for (int p = 0; p < kPorts; ++p) {
        PortState& s = ports_[p];
        s.pcon = kResetPcon[p];
        s.pdat = 0;
        s.pup = 0;
    }
    spucr_ = 0x4;
    extint_ = 0;
    extintpnd_ = 0;
    eint_armed_.fill(false);
    for (int p = 0; p < kPorts; ++p) levels_changed(static_cast<Port>(p));
}

// The levels are loaded with the rest: the devices on the pins load their
// own state, so no listener hears of a change. notifying_ counts only calls
// in progress.
void IoPorts::state(StateArchive& archive) {
    archive.section(name());
    for (PortState& s : ports_) {
        archive.io(s.pcon);
        archive.io(s.pdat);
        archive.io(s.pup);
        archive.io(s.drive);
    }
    archive.io(spucr_);
    archive.io(extint_);
    archive.io(extintpnd_);
    archive.io(eint_armed_);
    archive.io(levels_);
}

// After any write or drive that may change a port's levels. Port G's
// external interrupts see the change first.
void IoPorts::levels_changed(Port p) {
    uint32_t now = read_data(p);
    if (p == Port::G) detect_external_interrupts(levels_[static_cast<int>(p)]);
    uint32_t changed = now ^ levels_[static_cast<int>(p)];
    levels_[static_cast<int>(p)] = now;
    for (int pin = 0; changed; ++pin, changed >>= 1) {
        if (!(changed & 1)) continue;
        ++notifying_;
        for (size_t i = 0; i < listeners_.size(); ++i)
            if (listeners_[i]) listeners_[i](p, pin, bit(static_cast<unsigned>(pin)).in(now));
        --notifying_;
    }
}

size_t IoPorts::listen(PinListener listener) {
    listeners_.push_back(std::move(listener));
    return listeners_.size() - 1;
}

void IoPorts::drop_listener(size_t id) {
    assert(notifying_ == 0 && "a pin listener dropped while listeners are being called");
    listeners_.at(id) = {};
}

// A pin's field in its port's PCON: one bit on ports A and B, three bits for
// PF5..PF8, two bits elsewhere.
IoPorts::Function IoPorts::function(Port port, int pin) const {
    const PortState& s = state(port);
    unsigned p = static_cast<unsigned>(pin);
    switch (port) {
        case Port::A:
        case Port::B: return bit(p).in(s.pcon) ? Function::Alt1 : Function::Output;
        case Port::F:
            if (pin >= 5) {
                uint32_t f = Field{10 + 3 * (p - 5), 3}.get(s.pcon);
                return f == 0 ? Function::Input : f == 1 ? Function::Output : f == 2 ? Function::Alt1 : Function::Alt2;
            }
            [[fallthrough]];
        default: return static_cast<Function>(Field{2 * p, 2}.get(s.pcon));
    }
}

bool IoPorts::level(Port port, int pin) const {
    const PortState& s = state(port);
    if (function(port, pin) == Function::Output) return bit(static_cast<unsigned>(pin)).in(s.pdat);
    switch (s.drive[pin]) {
        case Drive::Low: return false;
        case Drive::High: return true;
        case Drive::Float: break;
    }
    bool pull_up = kPUP[static_cast<int>(port)] != 0 && !bit(static_cast<unsigned>(pin)).in(s.pup);
    return pull_up;
}

void IoPorts::drive(Port port, int pin, Drive d) {
    state(port).drive[pin] = d;
    levels_changed(port);
}

uint32_t IoPorts::read_data(Port p) const {
    uint32_t v = 0;
    for (int pin = 0; pin < kPins[static_cast<int>(p)]; ++pin) v |= uint32_t(level(p, pin)) << pin;
    return v;
}

uint32_t IoPorts::read(uint32_t offset, unsigned) {
    for (int p = 0; p < kPorts; ++p) {
        if (offset == kPCON[p]) return ports_[p].pcon;
        if (offset == kPDAT[p]) return read_data(static_cast<Port>(p));
        if (kPUP[p] && offset == kPUP[p]) return ports_[p].pup;
    }
    switch (offset) {
        case kSPUCR: return spucr_;
        case kEXTINT: return extint_;
        case kEXTINTPND: return extintpnd_;
        default: return bad_read(offset);
    }
}

void IoPorts::write(uint32_t offset, uint32_t value, unsigned) {
    for (int p = 0; p < kPorts; ++p) {
        uint32_t pin_mask = (1u << kPins[p]) - 1;
        Port port = static_cast<Port>(p);
        if (offset == kPCON[p]) {
            ports_[p].pcon = value;
        } else if (offset == kPDAT[p]) {
            ports_[p].pdat = value & pin_mask;
        } else if (kPUP[p] && offset == kPUP[p]) {
            ports_[p].pup = value & pin_mask;
        } else {
            continue;
        }
        levels_changed(port);
        return;
    }
    switch (offset) {
        case kSPUCR: spucr_ = value & 0x7; break;
        case kEXTINT: extint_ = value; break;
        case kEXTINTPND: extintpnd_ &= ~value; break;
        default: bad_write(offset, value); return;
    }
    detect_external_interrupts(levels_[static_cast<int>(Port::G)]);
}

// EXTINT holds a 3-bit trigger per line in 4-bit fields: 000 low level,
// 001 high level, 01x falling edge, 10x rising edge, 11x both edges.
// EINT4..7 share one source: what fires is latched in EXTINTPND, and the
// source is requested for as long as a bit of a line in its EINT function is
// set there, so that a handler clears EXTINTPND before I_ISPC.
void IoPorts::detect_external_interrupts(uint32_t was_levels) {
    uint32_t group_enabled = 0;
    for (int n = 0; n < 8; ++n) {
        bool enabled = function(Port::G, n) == Function::Alt2;
        bool now = level(Port::G, n);
        bool was = bit(static_cast<unsigned>(n)).in(was_levels);
        bool armed = eint_armed_[n];
        eint_armed_[n] = enabled;
        uint32_t mode = bits(4 * n + 2, 4 * n).get(extint_);
        bool level_active = enabled && ((mode == 0 && !now) || (mode == 1 && now));
        bool falling = was && !now, rising = !was && now;
        bool edge =
            enabled && armed &&
            ((mode >> 1 == 1 && falling) || (mode >> 1 == 2 && rising) || (mode >> 1 == 3 && (falling || rising)));
        if (n < 4) {
            intc_.set_level(kEintSource[n], level_active);
            if (edge) intc_.request(kEintSource[n]);
            continue;
        }
        Field pending = bit(n - 4);
        if (level_active || edge) extintpnd_ = pending.set(extintpnd_, 1);
        if (enabled) group_enabled |= pending.mask();
    }
    intc_.set_level(Irq::EINT4567, (extintpnd_ & group_enabled) != 0);
}

std::span<const RegisterName> IoPorts::registers() const {
    static constexpr RegisterName kRegisters[] = {
        {kPCON[0], "PCONA"}, {kPDAT[0], "PDATA"},      {kPCON[1], "PCONB"}, {kPDAT[1], "PDATB"}, {kPCON[2], "PCONC"},
        {kPDAT[2], "PDATC"}, {kPUP[2], "PUPC"},        {kPCON[3], "PCOND"}, {kPDAT[3], "PDATD"}, {kPUP[3], "PUPD"},
        {kPCON[4], "PCONE"}, {kPDAT[4], "PDATE"},      {kPUP[4], "PUPE"},   {kPCON[5], "PCONF"}, {kPDAT[5], "PDATF"},
        {kPUP[5], "PUPF"},   {kPCON[6], "PCONG"},      {kPDAT[6], "PDATG"}, {kPUP[6], "PUPG"},   {kSPUCR, "SPUCR"},
        {kEXTINT, "EXTINT"}, {kEXTINTPND, "EXTINTPND"}};
    return kRegisters;
}

}  // namespace vboard
