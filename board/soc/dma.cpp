/*
 * Moves half-words between memory and the IIS FIFO for the bridge unit's channels; the zero unit
 * has the registers but only reports a start. Enabling a channel through its count register runs
 * start, which checks the settings and marks it running. Each IIS request then comes in through
 * serve_iis, which picks a channel and has move_unit copy a unit, step the addresses and count
 * down to a reload or a stop. Transfers change only the current registers, never the initial ones
 * they were loaded from. Register accesses first let the IIS catch up, so that they meet the
 * channel as it stands at that moment.
 */
#include "dma.h"

#include <iterator>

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

// Codes 0, 1 and 2 give 1, 2 and 4 bytes.
constexpr uint32_t unit_bytes(uint32_t unit) { return 1u << unit; }

// Each channel's registers, the same in both units. The control register
// holds only the request mask: its state reads the channel's, and a command
// is done once written. The current source, destination and count read with
// the settings they go with.
constexpr Register kChannelRegisters[] = {
    {kCON, nullptr, 0, kQuiet.mask()},        {kISRC, nullptr, 0, 0xFFFFFFFF},
    {kIDES, nullptr, 0, 0xFFFFFFFF},          {kICNT, nullptr, 0, 0xFFFFFFFF},
    {kCSRC, nullptr, 0, 0, Access::ReadOnly}, {kCDES, nullptr, 0, 0, Access::ReadOnly},
    {kCCNT, nullptr, 0, 0, Access::ReadOnly},
};
constexpr size_t kPerChannel = std::size(kChannelRegisters);
using UnitRegisters = std::array<Register, Dma::kChannels * kPerChannel>;

// A unit's table: the channel's rows for each channel, by `names`.
constexpr UnitRegisters unit_registers(const std::array<const char*, Dma::kChannels * kPerChannel>& names) {
    UnitRegisters table{};
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = kChannelRegisters[i % kPerChannel];
        // Entry 9, for example, is row 2 of channel 1: offset 0x20 + 0x08 = 0x28, named BDIDES1 in
        // the bridge unit. The names must therefore follow the row order, channel 0 first.
        table[i].offset += static_cast<uint32_t>(i / kPerChannel) * kChannelStride;
        table[i].name = names[i];
    }
    return table;
}

constexpr UnitRegisters kBridgeRegisters =
    unit_registers({"BDCON0", "BDISRC0", "BDIDES0", "BDICNT0", "BDCSRC0", "BDCDES0", "BDCCNT0", "BDCON1", "BDISRC1",
                    "BDIDES1", "BDICNT1", "BDCSRC1", "BDCDES1", "BDCCNT1"});
constexpr UnitRegisters kZeroRegisters =
    unit_registers({"ZDCON0", "ZDISRC0", "ZDIDES0", "ZDICNT0", "ZDCSRC0", "ZDCDES0", "ZDCCNT0", "ZDCON1", "ZDISRC1",
                    "ZDIDES1", "ZDICNT1", "ZDCSRC1", "ZDCDES1", "ZDCCNT1"});
static_assert(kBridgeRegisters[7].offset == 0x20 && kZeroRegisters[13].offset == 0x38);

}  // namespace

Dma::Dma(Kind kind, Reporter& reporter, InterruptController& intc, ClockPower& clock_power, BusMaster& memory)
    : RegisterBlock(reporter, kind == Kind::Bridge ? kBridgeRegisters : kZeroRegisters),
      kind_(kind),
      intc_(intc),
      clock_power_(clock_power),
      memory_(memory) {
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

void Dma::reset() {
    RegisterBlock::reset();
    channels_ = {};
}

void Dma::state(StateArchive& archive) {
    archive.section(name());
    registers_state(archive);
    for (Channel& c : channels_) {
        archive.io(c.running);
        archive.io(c.at_terminal_count);
    }
}

uint32_t& Dma::reg(int n, uint32_t offset) { return RegisterBlock::reg(uint32_t(n) * kChannelStride + offset); }
uint32_t Dma::reg(int n, uint32_t offset) const { return RegisterBlock::reg(uint32_t(n) * kChannelStride + offset); }

std::string Dma::channel_name(int n) const { return std::string(name()) + std::to_string(n); }

void Dma::check_gate() const { clock_power_.check_clocked(gate(), name()); }

// Looks at the registers as they are now, not as they were at the start, so changing the request
// source or direction of a running channel changes which requests it takes.
bool Dma::serves_iis(int n, bool transmit) const {
    return channels_[n].running && kRequest.get(reg(n, kICNT)) == kRequestIis &&
           kDirection.get(reg(n, kIDES)) == (transmit ? kToPeripheral : kToMemory);
}

// Loads the current registers first, then refuses settings that cannot be carried out. The channel
// is marked running only after the last check, so each early return leaves it stopped, with the
// current registers already showing the new addresses and count.
void Dma::start(int n) {
    Channel& c = channels_[n];
    c.at_terminal_count = false;
    reg(n, kCSRC) = kAddress.get(reg(n, kISRC));
    reg(n, kCDES) = kAddress.get(reg(n, kIDES));
    reg(n, kCCNT) = kCount.get(reg(n, kICNT));
    c.running = false;
    const uint32_t isrc = reg(n, kISRC), ides = reg(n, kIDES), icnt = reg(n, kICNT);
    const uint32_t csrc = reg(n, kCSRC), cdes = reg(n, kCDES), ccnt = reg(n, kCCNT);
    std::string who = channel_name(n);
    if (kind_ == Kind::Zero) {
        reporter_.unimplemented(who + ": zero DMA transfers; the channel does nothing");
        return;
    }
    if (kTransferMode.get(icnt) == 0 || kInterruptMode.get(icnt) == 1) {
        reporter_.guest_error(who + ": reserved " + (kTransferMode.get(icnt) == 0 ? "transfer" : "interrupt") +
                              " mode in BDICNT " + hex32(icnt) + "; the channel does nothing");
        return;
    }
    if (kOnTheFly.get(icnt) != 0) {
        reporter_.unimplemented(who + ": on-the-fly mode " + std::to_string(kOnTheFly.get(icnt)) + " in BDICNT " +
                                hex32(icnt) + "; the channel does nothing");
        return;
    }
    if (kRequest.get(icnt) != kRequestIis) {
        reporter_.unimplemented(who + ": request source " + std::to_string(kRequest.get(icnt)) + " in BDICNT " +
                                hex32(icnt) + "; only the IIS (01) is modelled");
        return;
    }
    uint32_t dir = kDirection.get(ides);
    if (dir != kToPeripheral && dir != kToMemory) {
        reporter_.unimplemented(who + ": direction " + std::to_string(dir) + " in BDIDES " + hex32(ides) +
                                " with IIS requests");
        return;
    }
    if (kUnit.get(isrc) != kHalfWord) {
        reporter_.unimplemented(who + ": unit size " + std::to_string(kUnit.get(isrc)) + " in BDISRC " + hex32(isrc) +
                                " with IIS requests; only half-words are modelled");
        return;
    }
    if (kStep.get(isrc) == 0 || kStep.get(ides) == 0) {
        reporter_.guest_error(who + ": reserved address step 00 in BDISRC " + hex32(isrc) + " or BDIDES " +
                              hex32(ides));
        return;
    }
    // The count is in bytes, and move_unit takes 2 off before testing for exactly zero. A count of
    // 3 would go to 1 and then wrap round past zero, and a count of 0 would wrap at once, so
    // neither would reach the terminal count.
    if (ccnt == 0 || ccnt % 2 != 0) {
        reporter_.guest_error(who + ": count " + std::to_string(ccnt) +
                              " in BDICNT is not a whole number of half-words; the channel does nothing");
        return;
    }
    // This is reported but does not stop the channel: load and store clear the low bit for memory
    // accesses, while the current registers keep the odd address.
    if ((csrc | cdes) & 1)
        reporter_.hardware_rule(who + ": half-word transfer from " + hex32(csrc) + " to " + hex32(cdes) +
                                " on an odd address; the bus drops bit 0");
    c.running = true;
    // Comes after running is set, so that serves_iis already accepts the channel if the IIS makes
    // a request from within this call.
    if (iis_) iis_->channel_ready();
}

// The FIFO is matched before the register range is refused, so a FIFO address inside that range
// still gets through. On either error here the channel has already been stopped, and the caller
// has only to give up the unit.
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

// Follows the same order as load: FIFO, then registers, then memory. False means that the channel
// has been stopped and the unit was not stored.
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

// The terminal count flag stays clear, so after an error the channel's state reads as ready, not
// as finished. The count is left as it was, showing how much had not been moved.
void Dma::stop_with_error(int n, const std::string& what) {
    reporter_.guest_error(channel_name(n) + ": " + what + "; the channel stops");
    channels_[n].running = false;
}

// Channel 0 goes first when both channels fit the request. True means that a channel took the
// request, even if its transfer then failed; false means that the gate is off or no running
// channel matches.
bool Dma::serve_iis(bool transmit) {
    if (!clock_power_.clock_on(gate())) return false;
    for (int n = 0; n < kChannels; ++n) {
        if (!serves_iis(n, transmit)) continue;
        // Whole service: one request, and the channel moves its whole count
        // without waiting for the FIFO.
        if (kTransferMode.get(reg(n, kICNT)) == kWholeService) {
            bool reload = kReload.in(reg(n, kICNT));
            // Without reload the last unit clears running, and serves_iis ends the loop.
            while (serves_iis(n, transmit) && move_unit(n)) {
                // With reload the channel keeps running, so only this test ends the pass. For a
                // count of 4 the first unit leaves 2; the second reaches 0 and is reloaded to 4,
                // which matches and breaks. Without it the loop would go round for as long as the
                // transfers succeeded.
                if (reload && reg(n, kCCNT) == kCount.get(reg(n, kICNT))) break;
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
        unsigned size = unit_bytes(kUnit.get(reg(n, kISRC)));
        std::optional<uint32_t> v = load(n, reg(n, kCSRC), size);
        // Nothing has been stepped yet, so a failed unit leaves the current addresses and count
        // pointing at itself.
        if (!v || !store(n, reg(n, kCDES), *v, size)) return false;
        // Addresses wrap within their 28 bits: 0x0FFFFFFE plus 2 becomes 0, and 0 minus 2 becomes
        // 0x0FFFFFFE. The upper bits stay clear, as on_read needs them for the settings.
        auto step = [size](uint32_t& a, uint32_t reg) {
            switch (kStep.get(reg)) {
                case kIncrement: a = kAddress.get(a + size); break;
                case kDecrement: a = kAddress.get(a - size); break;
                case kFixed: break;
            }
        };
        step(reg(n, kCSRC), reg(n, kISRC));
        step(reg(n, kCDES), reg(n, kIDES));
        reg(n, kCCNT) -= size;
        uint32_t irq_mode = kInterruptMode.get(reg(n, kICNT));
        // Must be tested before the reload below, which would replace the zero that marks the end
        // of a pass.
        if (irq_mode == kInterruptEachUnit || (irq_mode == kInterruptAtEnd && reg(n, kCCNT) == 0))
            intc_.request(kBridgeIrq[n]);
        if (reg(n, kCCNT) == 0) {
            // A reload takes the initial registers as they stand now, so addresses written during
            // one pass take effect in the next. The channel never stops in between and does not
            // show the terminal count.
            if (kReload.in(reg(n, kICNT))) {
                reg(n, kCSRC) = kAddress.get(reg(n, kISRC));
                reg(n, kCDES) = kAddress.get(reg(n, kIDES));
                reg(n, kCCNT) = kCount.get(reg(n, kICNT));
            } else {
                c.running = false;
                c.at_terminal_count = true;
            }
        }
        return true;
    }
}

// Counts the units left to the next interrupt when one is raised per unit, which is 1, and
// otherwise to the terminal count: 8 bytes left in half-words give 4. Zero means that no channel
// would serve the request now. The channel is chosen in the same order as in serve_iis, and the
// two must agree.
uint32_t Dma::iis_units_to_interrupt(bool transmit) const {
    if (!clock_power_.clock_on(gate())) return 0;
    for (int n = 0; n < kChannels; ++n) {
        if (!serves_iis(n, transmit)) continue;
        if (kInterruptMode.get(reg(n, kICNT)) == kInterruptEachUnit) return 1;
        return reg(n, kCCNT) / unit_bytes(kUnit.get(reg(n, kISRC)));
    }
    return 0;
}

uint32_t Dma::read(uint32_t offset, unsigned size) {
    check_gate();
    // Units due before this moment are moved first, so the current addresses, count and state read
    // up to date.
    if (iis_) iis_->catch_up();
    return RegisterBlock::read(offset, size);
}

void Dma::write(uint32_t offset, uint32_t value, unsigned size) {
    check_gate();
    // Requests from before the write are served under the old settings; afterwards they would be
    // served with the new ones.
    if (iis_) iis_->catch_up();
    RegisterBlock::write(offset, value, size);
}

uint32_t Dma::on_read(uint32_t offset, uint32_t value) {
    int n = static_cast<int>(offset / kChannelStride);
    const Channel& c = channels_[n];
    switch (offset % kChannelStride) {
        case kCON:
            return kState.set(value, c.running ? kNotAtTerminalCount : c.at_terminal_count ? kAtTerminalCount : kReady);
        // Puts the unit size and step above the 28 address bits: half-words, incrementing, at
        // 0x0C000000 read as 0x5C000000.
        case kCSRC: return kUnit.set(value, kUnit.get(reg(n, kISRC))) | kStep.set(0, kStep.get(reg(n, kISRC)));
        case kCDES:
            return kDirection.set(value, kDirection.get(reg(n, kIDES))) | kStep.set(0, kStep.get(reg(n, kIDES)));
        // The enable bit shows whether the channel is running, since the initial register keeps
        // its 1 after the end. With BDICNT 0x44D00010, three half-words later this reads
        // 0x44D0000A, and once finished without reload 0x44C00000.
        case kCCNT: return kEnable.set(reg(n, kICNT) & ~kCount.mask(), c.running) | value;
        default: return value;
    }
}

void Dma::on_write(uint32_t offset, uint32_t, uint32_t value) {
    int n = static_cast<int>(offset / kChannelStride);
    Channel& c = channels_[n];
    switch (offset % kChannelStride) {
        case kCON:
            if (kCommand.get(value) != 0)
                reporter_.unimplemented(channel_name(n) + ": command " + std::to_string(kCommand.get(value)) +
                                        " in its control register");
            break;
        // Clearing the enable bit keeps the current addresses and count readable, but a later
        // enable goes through start and begins from the initial registers, so a stopped pass is
        // not resumed. Writing the enable bit to a running channel does not restart it; the new
        // modes apply from its next unit and the new count from its next reload.
        case kICNT:
            // A channel that reached its terminal count starts again with
            // the next write that enables it.
            if (!kEnable.in(value))
                c.running = false;
            else if (!c.running)
                start(n);
            break;
        default: break;
    }
}

}  // namespace vboard
