// S3C44B0X IIS interface (0x01D18000): IISCON, IISMOD, IISPSR, IISFCON and
// the FIFO entry IISFIF, as bus master of the IIS lines (IISLRCK, IISCLK,
// IISDO, IISDI on PC0..PC3, CODECLK on PE8).
//
// Started (IISCON bit 0) with its prescaler on (bit 1), the interface runs
// frames of two channel slots at fs = MCLK / (prescaler A + 1) / 256 or 384
// (IISMOD bit 2): 31 250 frames/s with prescaler 7 and 256 fs. The first
// slot after the start is the left channel's, sent while LRCK is low; with
// IISMOD bit 5 set the left channel's slot is the one with LRCK high, so the
// codec, which takes the low-LRCK word as left, hears the channels swapped.
// Transmitting (IISMOD bits 7..6 = 10 or 11), each slot takes one half-word
// from the 8-entry transmit FIFO (0 when it is empty or disabled);
// receiving (01 or 11), each slot puts one into the receive FIFO (lost when
// it is full or disabled). A FIFO in DMA mode (IISFCON bits 11/10) with its
// DMA requests on (IISCON bits 5/4) asks the bridge DMA for a transfer
// whenever the transmit FIFO has room or the receive FIFO holds an entry;
// the channel answers at once, except that requests which a register write
// allows (the start, a FIFO or channel enabled) are answered on an event at
// that same time, after the writing instruction's block, as a channel takes
// some bus cycles to answer. The CPU reaches the FIFOs through IISFIF.
// Stopping the interface empties both FIFOs (model choice). With its clock
// off in CLKCON (bit 14) the interface stands still: no slots, no frames, no
// requests; it goes on from where it stood when the clock runs again.
//
// Time: slots are processed in batches, on an event every few ms and at
// every access to this block or the bridge DMA, and an event falls on the
// slot of a DMA channel's terminal count, so memory, the current DMA
// registers and the end-of-transfer interrupt are exact at every access.
//
// Read only: IISCON bits 8 (channel of the current slot, 1 = right), 7 and
// 6 (transmit FIFO not full, receive FIFO not empty), IISFCON bits 3..0 and
// 7..4 (transmit and receive FIFO counts).
//
// CODECLK runs at MCLK / (prescaler B + 1) (IISPSR bits 3..0) while the
// prescaler is on, the interface's clock runs and PE8 is CODECLK; the device
// hears of it with the frame period.
//
// Not modelled (reported): slave mode, 8-bit channels, the MSB-justified
// format, bit clocks of 16 fs, the channel-idle commands (IISCON bits 3..2).
// In strict mode a start with PC0..PC3 not in their IIS functions or PE8 not
// CODECLK is reported; the codec then gets nothing.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "clock.h"
#include "device.h"
#include "dma.h"

namespace vboard {

class ClockPower;
class IoPorts;

// What hangs on the IIS lines: one frame of a left and a right 16-bit word
// each way, at the frame's start time.
class IisDevice {
public:
    virtual ~IisDevice() = default;
    virtual void iis_transmit(int16_t left, int16_t right, Cycles at) = 0;
    virtual std::pair<int16_t, int16_t> iis_receive() = 0;
    // The interface's frame period and the period of its CODECLK output, in
    // MCLK cycles (0: CODECLK does not run), whenever either may change.
    virtual void iis_clocks(Cycles /*frame_cycles*/, Cycles /*codeclk_cycles*/) {}
};

class Iis : public RegisterBlock, public DmaPeripheral {
public:
    static constexpr uint32_t kBase = 0x01D18000;
    static constexpr uint32_t kSize = 0x14;
    static constexpr uint32_t kFifoAddress = kBase + 0x10;
    static constexpr unsigned kFifoDepth = 8;
    // How much virtual time a batch of slots covers at most.
    static constexpr Cycles kBatch = kMclkHz / 250;  // 4 ms

    Iis(Reporter& reporter, Clock& clock, ClockPower& clock_power, const IoPorts& ports, Dma& bdma);

    const char* name() const override { return "IIS"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    void state(StateArchive& archive) override;

    void connect(IisDevice& device) { device_ = &device; }
    // MCLK cycles per frame with the current settings.
    Cycles frame_cycles() const;
    bool running() const { return running_; }

    uint32_t fifo_address() const override { return kFifoAddress; }
    uint32_t fifo_read() override;
    void fifo_write(uint32_t value) override;
    void catch_up() override;
    void channel_ready() override;

private:
    struct Fifo {
        std::array<uint16_t, kFifoDepth> entries{};
        unsigned head = 0, count = 0;
        bool full() const { return count == kFifoDepth; }
        void push(uint16_t v) {
            entries[(head + count) % kFifoDepth] = v;
            ++count;
        }
        uint16_t pop() {
            uint16_t v = entries[head];
            head = (head + 1) % kFifoDepth;
            --count;
            return v;
        }
        void clear() { head = count = 0; }
    };

    uint32_t on_read(uint32_t offset, uint32_t value) override;
    void on_write(uint32_t offset, uint32_t old, uint32_t value) override;
    bool transmitting() const;
    bool receiving() const;
    bool tx_requests() const;
    bool rx_requests() const;
    void serve_requests();
    void run_slot();
    Cycles slot_time(uint64_t slot) const { return start_ + (slot - base_slot_) * (frame_cycles() / 2); }
    bool clocked() const;
    void gate_changed(bool on);
    void con_written(uint32_t value);
    void tell_clocks();
    void rebase();
    void check_mode();
    void check_pins();
    void schedule();

    Clock& clock_;
    ClockPower& clock_power_;
    const IoPorts& ports_;
    Dma& bdma_;
    IisDevice* device_ = nullptr;
    Event batch_;
    Fifo tx_, rx_;
    bool running_ = false;
    bool lines_ok_ = true;  // the pins carry the interface's lines
    bool in_catch_up_ = false;
    // Slot n (0 = the first after the start, even = left) begins at
    // start_ + (n - base_slot_) slot lengths; next_slot_ is the first not run.
    Cycles start_ = 0;
    uint64_t base_slot_ = 0, next_slot_ = 0;
    uint16_t left_out_ = 0;
    std::pair<int16_t, int16_t> frame_in_{};
};

}  // namespace vboard
