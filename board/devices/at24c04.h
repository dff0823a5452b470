// AT24C04 serial EEPROM on the IIC bus: 512 bytes in two blocks of 256,
// written in pages of 16.
//
// Device address 1010 A2 A1 P0 R/W with A2 = A1 = 0 (its address pins on
// the board): 0xA0/0xA2 write block 0/1, 0xA1/0xA3 read. One 9-bit address
// counter serves reads and writes. A write transfer sets it to P0 and the
// word address byte after the device address, then latches data bytes into
// the page of that address, the low four bits counting on and wrapping
// within the page (a seventeenth byte overwrites the first). A STOP after at
// least one data byte starts the self-timed write cycle, which writes the
// latched bytes when it ends; a START before the STOP drops them. A read
// sends the byte at the counter and counts on through all 512 bytes, from
// block 0 into block 1, and from the last byte back to the first; it ends
// when the master answers a byte with no ACK. The P0 bit of a read address
// is not used: a read goes on from the counter, so a random read is a write
// of the address followed by a read (a repeated START or a new transfer).
//
// During the write cycle (a board setting: typically 3.5 ms, 5 ms at most)
// the chip answers no address, so what is sent then is lost; strict mode
// reports it. An erased chip reads 0xFF. A power cut during the write cycle
// (the end of the run) loses that page, as it may on the chip.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "clock.h"
#include "iic.h"
#include "report.h"

namespace vboard {

class At24c04 : public IicTarget, public Stateful {
public:
    static constexpr size_t kSize = 512;
    static constexpr size_t kPageSize = 16;
    static constexpr Cycles kTypicalWriteCycle = from_us(3500);
    static constexpr Cycles kMaxWriteCycle = from_us(5000);

    At24c04(Reporter& reporter, Clock& clock, Cycles write_cycle = kTypicalWriteCycle);

    void start() override;
    bool address(uint8_t byte) override;
    bool write(uint8_t byte) override;
    uint8_t read(bool master_acks) override;
    void stop() override;
    // The content, the transfer in progress and the write cycle.
    void state(StateArchive& archive) override;

    std::span<const uint8_t, kSize> content() const { return memory_; }
    // Replaces the whole content (`bytes` holds kSize bytes), as a programmer would.
    void set_content(std::span<const uint8_t, kSize> bytes);
    bool writing() const { return cycle_.pending(); }
    // Called with the whole content whenever a write cycle has ended.
    void on_written(std::function<void(std::span<const uint8_t, kSize>)> sink) { written_ = std::move(sink); }

private:
    enum class State { Idle, DeviceAddress, WordAddress, Data, Sending, Ignoring };

    void cycle_done(Cycles late);

    Reporter& reporter_;
    Clock& clock_;
    Cycles write_cycle_;
    Event cycle_;
    std::array<uint8_t, kSize> memory_;
    uint16_t counter_ = 0;
    State state_ = State::Idle;
    // The page being latched by the current transfer, then written by the cycle.
    uint16_t page_ = 0;
    std::array<uint8_t, kPageSize> latch_{};
    uint16_t latched_ = 0;  // bit n: latch_[n] holds a byte
    std::function<void(std::span<const uint8_t, kSize>)> written_;
};

}  // namespace vboard
