/*
 * Models the EEPROM as a state machine driven by the bus calls start(), address(), write() or
 * read(), and stop(). Written bytes gather in latch_, marked by bits in latched_, and reach
 * memory_ when the event scheduled by stop() fires. Reads and writes share counter_, so a write
 * transfer can set the address for a read that follows a new START.
 */
#include "at24c04.h"

#include <algorithm>
#include <cstdio>

namespace vboard {
namespace {

// 1010 A2 A1 with both address pins tied low; then P0 and R/W.
constexpr uint8_t kDeviceMask = 0xFC, kDevice = 0xA0;
constexpr uint8_t kBlockBit = 0x02, kReadBit = 0x01;
// Masking wraps an address only because both sizes are powers of two.
constexpr uint16_t kCounterMask = At24c04::kSize - 1;
constexpr uint16_t kInPage = At24c04::kPageSize - 1;
static_assert(kCounterMask == 0x1FF && kInPage == 0xF);

}  // namespace

At24c04::At24c04(Reporter& reporter, Clock& clock, Cycles write_cycle)
    : reporter_(reporter), clock_(clock), write_cycle_(write_cycle), cycle_("EEPROM write cycle", [this](Cycles late) { cycle_done(late); }) {
    memory_.fill(0xFF);
}

void At24c04::state(StateArchive& archive) {
    archive.section("AT24C04");
    archive.io_fixed(memory_);
    archive.io(counter_);
    archive.io(state_);
    archive.io(page_);
    archive.io(latch_);
    archive.io(latched_);
    // cycle_done() writes up to page_ + 15, so a restored page_ must be aligned and inside the
    // chip to keep that index within memory_.
    archive.check(counter_ < kSize && page_ % kPageSize == 0 && page_ < kSize, "AT24C04: address past the chip");
    clock_.event_state(archive, cycle_);
}

void At24c04::set_content(std::span<const uint8_t, kSize> bytes) {
    std::copy(bytes.begin(), bytes.end(), memory_.begin());
}

// A START before the STOP abandons a page write; during the write cycle the
// chip hears nothing.
void At24c04::start() {
    // During the cycle latched_ has to stay, as cycle_done() still stores by it.
    if (!writing()) latched_ = 0;
    state_ = State::DeviceAddress;
}

bool At24c04::address(uint8_t byte) {
    if (state_ != State::DeviceAddress || (byte & kDeviceMask) != kDevice) {
        state_ = State::Ignoring;
        return false;
    }
    if (writing()) {
        double left = to_seconds(cycle_.due() - clock_.now()) * 1000;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f ms", left);
        reporter_.hardware_rule("AT24C04: device address " + hex8(byte) + " during its write cycle (" + buf +
                                " left): not acknowledged, the transfer is lost");
        state_ = State::Ignoring;
        return false;
    }
    // A read leaves counter_ alone and ignores the block bit: after 0xA2 and word address 0x34,
    // 0xA1 reads from 0x134.
    if (byte & kReadBit) {
        state_ = State::Sending;
    } else {
        counter_ = static_cast<uint16_t>((byte & kBlockBit) ? 0x100 : 0);
        state_ = State::WordAddress;
    }
    return true;
}

bool At24c04::write(uint8_t byte) {
    switch (state_) {
        case State::WordAddress:
            counter_ = static_cast<uint16_t>((counter_ & 0x100) | byte);
            page_ = static_cast<uint16_t>(counter_ & ~kInPage);
            state_ = State::Data;
            return true;
        case State::Data:
            latch_[counter_ & kInPage] = byte;
            latched_ = static_cast<uint16_t>(latched_ | 1u << (counter_ & kInPage));
            // The address wraps within the page: 0x130 follows 0x13F, and a seventeenth byte
            // replaces the first.
            counter_ = static_cast<uint16_t>(page_ | ((counter_ + 1) & kInPage));
            return true;
        default: return false;
    }
}

uint8_t At24c04::read(bool master_acks) {
    if (state_ != State::Sending) return 0xFF;
    uint8_t byte = memory_[counter_];
    // Sequential reads cross pages and blocks, and wrap from 0x1FF to 0.
    counter_ = (counter_ + 1) & kCounterMask;
    // Without an ACK the chip lets go of SDA and waits for the STOP.
    if (!master_acks) state_ = State::Ignoring;
    return byte;
}

void At24c04::stop() {
    // A transfer that set just the word address starts no write cycle.
    bool page_write = state_ == State::Data && latched_ != 0;
    state_ = State::Idle;
    if (page_write) clock_.schedule_in(cycle_, write_cycle_);
}

void At24c04::cycle_done(Cycles) {
    // Bytes of the page that were not sent keep their content.
    for (uint16_t n = 0; n < kPageSize; ++n)
        if (latched_ & (1u << n)) memory_[page_ + n] = latch_[n];
    latched_ = 0;
    if (written_) written_(memory_);
}

}  // namespace vboard
