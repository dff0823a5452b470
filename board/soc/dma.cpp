#include "dma.h"

#include "clock_power.h"
#include "interrupt_controller.h"
#include "memory_map.h"
#include "register_field.h"

namespace vboard {
namespace {

// Per channel, 0x20 apart.
constexpr uint32_t kCON = 0x00, kISRC = 0x04, kIDES = 0x08, kICNT = 0x0C, kCSRC = 0x10, kCDES = 0x14, kCCNT = 0x18;
constexpr uint32_t kChannelStride = 0x20;
static_assert(kCCNT == 0x18 && kChannelStride + kICNT == 0x2C);

constexpr uint32_t k1 = kChannelStride;
constexpr RegisterName kBridgeNames[] = {
    {kCON, "BDCON0"},        {kISRC, "BDISRC0"},      {kIDES, "BDIDES0"},      {kICNT, "BDICNT0"},
    {kCSRC, "BDCSRC0"},      {kCDES, "BDCDES0"},      {kCCNT, "BDCCNT0"},      {k1 + kCON, "BDCON1"},
    {k1 + kISRC, "BDISRC1"}, {k1 + kIDES, "BDIDES1"}, {k1 + kICNT, "BDICNT1"}, {k1 + kCSRC, "BDCSRC1"},
    {k1 + kCDES, "BDCDES1"}, {k1 + kCCNT, "BDCCNT1"},
};
constexpr RegisterName kZeroNames[] = {
    {kCON, "ZDCON0"},        {kISRC, "ZDISRC0"},      {kIDES, "ZDIDES0"},      {kICNT, "ZDICNT0"},
    {kCSRC, "ZDCSRC0"},      {kCDES, "ZDCDES0"},      {kCCNT, "ZDCCNT0"},      {k1 + kCON, "ZDCON1"},
    {k1 + kISRC, "ZDISRC1"}, {k1 + kIDES, "ZDIDES1"}, {k1 + kICNT, "ZDICNT1"}, {k1 + kCSRC, "ZDCSRC1"},
    {k1 + kCDES, "ZDCDES1"}, {k1 + kCCNT, "ZDCCNT1"},
};

// xDISRC: unit size; xDIDES: direction; both: address step and address.
constexpr Field kUnit = bits(31, 30), kDirection = bits(31, 30), kStep = bits(29, 28), kAddress = bits(27, 0);
constexpr uint32_t kHalfWord = 1;
constexpr uint32_t kToPeripheral = 1, kToMemory = 2;
constexpr uint32_t kIncrement = 1, kDecrement = 2, kFixed = 3;
// xDICNT.
constexpr Field kRequest = bits(31, 30), kTransferMode = bits(27, 26), kOnTheFly = bits(25, 24),
                kInterruptMode = bits(23, 22), kReload = bit(21), kEnable = bit(20), kCount = bits(19, 0);
constexpr uint32_t kRequestIis = 1;
// Transfer modes 01 handshake and 10 single step move a unit per request.
constexpr uint32_t kWholeService = 3;
// Interrupt mode 00 is polling: no interrupt.
constexpr uint32_t kInterruptEachUnit = 2, kInterruptAtEnd = 3;
// xDCON: the channel's state (read only), the request mask, the command.
constexpr Field kState = bits(5, 4), kQuiet = bits(3, 2), kCommand = bits(1, 0);
constexpr uint32_t kReady = 0, kNotAtTerminalCount = 1, kAtTerminalCount = 2;

// Only the bridge channels' transfers are modelled (the IIS requests them).
constexpr Irq kBridgeIrq[Dma::kChannels] = {Irq::BDMA0, Irq::BDMA1};

constexpr uint32_t unit_bytes(uint32_t unit) { return 1u << unit; }

}  // namespace

Dma::Dma(Kind kind, Reporter& reporter, InterruptController& intc, ClockPower& clock_power, BusMaster& memory)
    : RegisterBlock(reporter), kind_(kind), intc_(intc), clock_power_(clock_power), memory_(memory) {
    clock_power_.watch(gate(), [this](bool on) {
        if (!iis_) return;
        // The IIS's requests up to the moment the channels stop are served;
        // the ones waiting are served once they run again.
        if (on)
            iis_->channel_ready();
        else
            iis_->catch_up();
    });
    reset();
}

ClockPower::Gate Dma::gate() const { return kind_ == Kind::Bridge ? ClockPower::kBDMA : ClockPower::kZDMA; }

void Dma::reset() { channels_ = {}; }

std::span<const RegisterName> Dma::registers() const {
    if (kind_ == Kind::Bridge) return kBridgeNames;
    return kZeroNames;
}

void Dma::state(StateArchive& archive) {
    archive.section(name());
    for (Channel& c : channels_) {
        archive.io(c.con);
        archive.io(c.isrc);
        archive.io(c.ides);
        archive.io(c.icnt);
        archive.io(c.csrc);
        archive.io(c.cdes);
        archive.io(c.ccnt);
        archive.io(c.running);
        archive.io(c.at_terminal_count);
    }
}

std::string Dma::channel_name(int n) const { return std::string(name()) + std::to_string(n); }

void Dma::check_gate() const { clock_power_.check_clocked(gate(), name()); }

bool Dma::serves_iis(const Channel& c, bool transmit) const {
    return c.running && kRequest.get(c.icnt) == kRequestIis &&
           kDirection.get(c.ides) == (transmit ? kToPeripheral : kToMemory);
}

void Dma::start(int n) {
    Channel& c = channels_[n];
    c.at_terminal_count = false;
    c.csrc = kAddress.get(c.isrc);
    c.cdes = kAddress.get(c.ides);
    c.ccnt = kCount.get(c.icnt);
    c.running = false;
    std::string who = channel_name(n);
    if (kind_ == Kind::Zero) {
        reporter_.unimplemented(who + ": zero DMA transfers; the channel does nothing");
        return;
    }
    if (kTransferMode.get(c.icnt) == 0 || kInterruptMode.get(c.icnt) == 1) {
        reporter_.guest_error(who + ": reserved " + (kTransferMode.get(c.icnt) == 0 ? "transfer" : "interrupt") +
                              " mode in BDICNT " + hex32(c.icnt) + "; the channel does nothing");
        return;
    }
    if (kOnTheFly.get(c.icnt) != 0) {
        reporter_.unimplemented(who + ": on-the-fly mode " + std::to_string(kOnTheFly.get(c.icnt)) + " in BDICNT " +
                                hex32(c.icnt) + "; the channel does nothing");
        return;
    }
    if (kRequest.get(c.icnt) != kRequestIis) {
        reporter_.unimplemented(who + ": request source " + std::to_string(kRequest.get(c.icnt)) + " in BDICNT " +
                                hex32(c.icnt) + "; only the IIS (01) is modelled");
        return;
    }
    uint32_t dir = kDirection.get(c.ides);
    if (dir != kToPeripheral && dir != kToMemory) {
        reporter_.unimplemented(who + ": direction " + std::to_string(dir) + " in BDIDES " + hex32(c.ides) +
                                " with IIS requests");
        return;
    }
    if (kUnit.get(c.isrc) != kHalfWord) {
        reporter_.unimplemented(who + ": unit size " + std::to_string(kUnit.get(c.isrc)) + " in BDISRC " +
                                hex32(c.isrc) + " with IIS requests; only half-words are modelled");
        return;
    }
    if (kStep.get(c.isrc) == 0 || kStep.get(c.ides) == 0) {
        reporter_.guest_error(who + ": reserved address step 00 in BDISRC " + hex32(c.isrc) + " or BDIDES " +
                              hex32(c.ides));
        return;
    }
    if (c.ccnt == 0 || c.ccnt % 2 != 0) {
        reporter_.guest_error(who + ": count " + std::to_string(c.ccnt) +
                              " in BDICNT is not a whole number of half-words; the channel does nothing");
        return;
    }
    if ((c.csrc | c.cdes) & 1)
        reporter_.hardware_rule(who + ": half-word transfer from " + hex32(c.csrc) + " to " + hex32(c.cdes) +
                                " on an odd address; the bus drops bit 0");
    c.running = true;
    if (iis_) iis_->channel_ready();
}

std::optional<uint32_t> Dma::load(int n, uint32_t address, unsigned size) {
    if (iis_ && address == iis_->fifo_address()) return iis_->fifo_read();
    if (in_region(address, size, kSfrBase, kSfrSize)) {
        stop_with_error(n, "transfer from the register at " + hex32(address) + " is not modelled");
        return std::nullopt;
    }
    std::optional<uint32_t> v = memory_.read(address & ~(size - 1), size);
    if (!v) stop_with_error(n, "read from " + hex32(address) + " where no memory answers");
    return v;
}

bool Dma::store(int n, uint32_t address, uint32_t value, unsigned size) {
    if (iis_ && address == iis_->fifo_address()) {
        iis_->fifo_write(value);
        return true;
    }
    if (in_region(address, size, kSfrBase, kSfrSize)) {
        stop_with_error(n, "transfer to the register at " + hex32(address) + " is not modelled");
        return false;
    }
    if (memory_.write(address & ~(size - 1), value, size)) return true;
    stop_with_error(n, "write to " + hex32(address) + " where no writable memory answers");
    return false;
}

void Dma::stop_with_error(int n, const std::string& what) {
    reporter_.guest_error(channel_name(n) + ": " + what + "; the channel stops");
    channels_[n].running = false;
}

bool Dma::serve_iis(bool transmit) {
    if (!clock_power_.clock_on(gate())) return false;
    for (int n = 0; n < kChannels; ++n) {
        Channel& c = channels_[n];
        if (!serves_iis(c, transmit)) continue;
        // Whole service: one request, and the channel moves its whole count
        // without waiting for the FIFO.
        if (kTransferMode.get(c.icnt) == kWholeService) {
            bool reload = kReload.in(c.icnt);
            while (serves_iis(c, transmit) && move_unit(n)) {
                if (reload && c.ccnt == kCount.get(c.icnt)) break;
            }
            return true;
        }
        move_unit(n);
        return true;
    }
    return false;
}

// False when the channel stopped on an error.
bool Dma::move_unit(int n) {
    Channel& c = channels_[n];
    {
        unsigned size = unit_bytes(kUnit.get(c.isrc));
        std::optional<uint32_t> v = load(n, c.csrc, size);
        if (!v || !store(n, c.cdes, *v, size)) return false;
        auto step = [size](uint32_t& a, uint32_t reg) {
            switch (kStep.get(reg)) {
                case kIncrement: a = kAddress.get(a + size); break;
                case kDecrement: a = kAddress.get(a - size); break;
                case kFixed: break;
            }
        };
        step(c.csrc, c.isrc);
        step(c.cdes, c.ides);
        c.ccnt -= size;
        uint32_t irq_mode = kInterruptMode.get(c.icnt);
        if (irq_mode == kInterruptEachUnit || (irq_mode == kInterruptAtEnd && c.ccnt == 0))
            intc_.request(kBridgeIrq[n]);
        if (c.ccnt == 0) {
            if (kReload.in(c.icnt)) {
                c.csrc = kAddress.get(c.isrc);
                c.cdes = kAddress.get(c.ides);
                c.ccnt = kCount.get(c.icnt);
            } else {
                c.running = false;
                c.at_terminal_count = true;
            }
        }
        return true;
    }
}

uint32_t Dma::iis_units_to_interrupt(bool transmit) const {
    if (!clock_power_.clock_on(gate())) return 0;
    for (const Channel& c : channels_) {
        if (!serves_iis(c, transmit)) continue;
        if (kInterruptMode.get(c.icnt) == kInterruptEachUnit) return 1;
        return c.ccnt / unit_bytes(kUnit.get(c.isrc));
    }
    return 0;
}

uint32_t Dma::read(uint32_t offset, unsigned) {
    check_gate();
    if (iis_) iis_->catch_up();
    int n = static_cast<int>(offset / kChannelStride);
    if (n >= kChannels) return bad_read(offset);
    const Channel& c = channels_[n];
    switch (offset % kChannelStride) {
        case kCON:
            return kState.set(c.con, c.running ? kNotAtTerminalCount : c.at_terminal_count ? kAtTerminalCount : kReady);
        case kISRC: return c.isrc;
        case kIDES: return c.ides;
        case kICNT: return c.icnt;
        case kCSRC: return kUnit.set(c.csrc, kUnit.get(c.isrc)) | kStep.set(0, kStep.get(c.isrc));
        case kCDES: return kDirection.set(c.cdes, kDirection.get(c.ides)) | kStep.set(0, kStep.get(c.ides));
        case kCCNT: return kEnable.set(c.icnt & ~kCount.mask(), c.running) | c.ccnt;
        default: return bad_read(offset);
    }
}

void Dma::write(uint32_t offset, uint32_t value, unsigned) {
    check_gate();
    if (iis_) iis_->catch_up();
    int n = static_cast<int>(offset / kChannelStride);
    if (n >= kChannels) return bad_write(offset, value);
    Channel& c = channels_[n];
    switch (offset % kChannelStride) {
        case kCON:
            if (kCommand.get(value) != 0)
                reporter_.unimplemented(channel_name(n) + ": command " + std::to_string(kCommand.get(value)) +
                                        " in its control register");
            // The state is read only; a command is done once written.
            c.con = value & kQuiet.mask();
            return;
        case kISRC: c.isrc = value; return;
        case kIDES: c.ides = value; return;
        case kICNT: {
            // A channel that reached its terminal count starts again with
            // the next write that enables it.
            c.icnt = value;
            if (!kEnable.in(value))
                c.running = false;
            else if (!c.running)
                start(n);
            return;
        }
        case kCSRC:
        case kCDES:
        case kCCNT: return read_only(offset, value);
        default: return bad_write(offset, value);
    }
}

}  // namespace vboard
