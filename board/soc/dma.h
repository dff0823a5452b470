// S3C44B0X DMA controllers: the bridge DMA (BDMA0, BDMA1 at 0x01F80000) and
// the zero DMA (ZDMA0, ZDMA1 at 0x01E80000), two channels each with the same
// registers: control (xDCON), initial source (xDISRC), initial destination
// (xDIDES), initial count (xDICNT) and the read-only current source,
// destination and count (xDCSRC, xDCDES, xDCCNT).
//
// A channel starts when xDICNT's enable bit (20) is set: the current
// registers load from the initial ones. In handshake and single-step mode
// (xDICNT bits 27..26 = 01, 10) each request of its source moves one unit
// (xDISRC bits 31..30: byte, half-word, word) from the current source to the
// current destination; in whole-service mode (11) one request moves the
// whole count at once, whether the peripheral's FIFO has room or not. Each
// address steps by the unit (bits 29..28: 01 increment, 10 decrement, 11
// fixed) and the count (bytes, bits 19..0) drops by the unit. The channel
// requests its interrupt after every unit when xDICNT bits 23..22 are 10, at
// zero when they are 11, never when 00 (polling). At zero, with auto-reload
// (bit 21) it starts over from the initial registers; otherwise it stops, and
// xDCCNT reads its enable bit clear. The direction (xDIDES bits 31..30: 01
// memory to peripheral, 10 peripheral to memory) tells which of a
// peripheral's requests the channel serves: transmit-side ones or
// receive-side ones. xDCON bits 5..4 read the channel's state (00 ready, 01
// running, 10 stopped at its terminal count); bits 3..2 are kept.
//
// Memory is reached through the board's bus-master interface; an address
// that is a peripheral's FIFO reaches that peripheral. The current registers
// are exact whenever they are read: the peripheral brings its requests up to
// the present first.
//
// Modelled request source: the IIS FIFOs on the bridge DMA (xDICNT bits
// 31..30 = 01) in half-word units. Not modelled (reported in every run when a
// channel is enabled with them; the channel then does nothing): the other
// request sources, the on-the-fly modes (xDICNT bits 25..24), memory-to-memory
// transfers, the zero DMA's transfers (its registers are kept), byte and word
// units with the IIS, and xDCON's commands (bits 1..0, which read 0). The
// reserved transfer mode 00 and interrupt mode 01 are guest errors. With its
// clock off in CLKCON (bit 7 for the bridge, 4 for the zero DMA) a channel
// moves nothing; it serves the waiting requests once the clock runs again.
#pragma once

#include <array>
#include <cstdint>

#include "bus_master.h"
#include "clock_power.h"
#include "device.h"

namespace vboard {

class InterruptController;
enum class Irq : int;

// A peripheral whose FIFO a DMA channel serves.
class DmaPeripheral {
public:
    virtual ~DmaPeripheral() = default;
    virtual uint32_t fifo_address() const = 0;
    virtual uint32_t fifo_read() = 0;
    virtual void fifo_write(uint32_t value) = 0;
    // Brings the peripheral's requests up to the present.
    virtual void catch_up() = 0;
    // A channel that may serve it has been enabled.
    virtual void channel_ready() = 0;
};

class Dma : public RegisterBlock {
public:
    enum class Kind { Bridge, Zero };
    static constexpr uint32_t kBridgeBase = 0x01F80000;
    static constexpr uint32_t kZeroBase = 0x01E80000;
    static constexpr uint32_t kSize = 0x40;
    static constexpr int kChannels = 2;

    Dma(Kind kind, Reporter& reporter, InterruptController& intc, ClockPower& clock_power, BusMaster& memory);

    const char* name() const override { return kind_ == Kind::Bridge ? "BDMA" : "ZDMA"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    void state(StateArchive& archive) override;

    // The IIS, whose requests the bridge DMA serves.
    // The bridge unit's: only its channels serve the IIS (a zero channel never
    // runs, see start).
    void connect_iis(DmaPeripheral& iis) { iis_ = &iis; }

    // Serves one IIS request: transmit side (memory to peripheral) or receive
    // side. False when no channel takes it.
    bool serve_iis(bool transmit);
    // Units still to move for the IIS on that side until the channel next
    // interrupts or ends; 0 when no channel serves it.
    uint32_t iis_units_to_interrupt(bool transmit) const;

private:
    struct Channel {
        bool running = false;
        bool at_terminal_count = false;  // stopped there, until the next start
    };

    uint32_t on_read(uint32_t offset, uint32_t value) override;
    void on_write(uint32_t offset, uint32_t old, uint32_t value) override;
    // The value of channel `n`'s register at `offset` in the channel.
    uint32_t& reg(int n, uint32_t offset);
    uint32_t reg(int n, uint32_t offset) const;
    void start(int n);
    bool serves_iis(int n, bool transmit) const;
    bool move_unit(int n);
    std::optional<uint32_t> load(int n, uint32_t address, unsigned size);
    bool store(int n, uint32_t address, uint32_t value, unsigned size);
    void stop_with_error(int n, const std::string& what);
    ClockPower::Gate gate() const;
    void check_gate() const;
    std::string channel_name(int n) const;

    Kind kind_;
    InterruptController& intc_;
    ClockPower& clock_power_;
    BusMaster& memory_;
    DmaPeripheral* iis_ = nullptr;
    std::array<Channel, kChannels> channels_;
};

}  // namespace vboard
