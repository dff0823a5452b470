#include "uda1341ts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "register_field.h"

namespace vboard {
namespace {

constexpr uint8_t kDeviceAddress = 0x05;  // 000101 in bits 7..2
constexpr Field kAddressDevice = bits(7, 2), kAddressGroup = bits(1, 0);
constexpr uint32_t kGroupData0 = 0, kGroupData1 = 1, kGroupStatus = 2;

// STATUS.
constexpr Field kStatus1 = bit(7), kReset = bit(6), kInputGain = bit(5), kPower = bits(1, 0);
// DATA0.
constexpr Field kData0Kind = bits(7, 6), kVolume = bits(5, 0), kDeEmphasis = bits(4, 3), kMute = bit(2);

constexpr size_t kDeliverFrames = 1024;

// Q15 gain of each volume code: c dB of attenuation, 63 silent.
const std::array<int32_t, 64>& gains() {
    static const std::array<int32_t, 64> table = [] {
        std::array<int32_t, 64> t{};
        for (unsigned c = 0; c < 63; ++c)
            t[c] = static_cast<int32_t>(std::lround(32768.0 * std::pow(10.0, -static_cast<double>(c) / 20.0)));
        t[63] = 0;
        return t;
    }();
    return table;
}

int16_t saturate(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

Uda1341ts::Uda1341ts(Reporter& reporter, Clock& clock, L3Bus& l3, std::function<void()> catch_up)
    : reporter_(reporter),
      clock_(clock),
      catch_up_(std::move(catch_up)),
      deliver_event_([this](Cycles) { periodic(); }) {
    defaults();
    l3.on_byte([this](uint8_t byte, bool address) { l3_byte(byte, address); });
    clock_.schedule(deliver_event_, kDeliverEvery);
}

void Uda1341ts::defaults() {
    status0_ = 0x00;
    status1_ = 0x83;
    power_ = kDacPower | kAdcPower;
    volume_ = de_emphasis_ = 0;
    mute_ = false;
}

void Uda1341ts::l3_byte(uint8_t byte, bool address) {
    if (address) {
        if (kAddressDevice.get(byte) != kDeviceAddress) {
            group_ = Group::None;
            return;
        }
        switch (kAddressGroup.get(byte)) {
            case kGroupData0: group_ = Group::Data0; break;
            case kGroupData1:
                group_ = Group::Data1;
                reporter_.unimplemented("UDA1341TS: the peak-level read of the DATA1 group");
                break;
            case kGroupStatus: group_ = Group::Status; break;
            default: group_ = Group::None; break;
        }
        return;
    }
    // A setting changes the output from the present on.
    if (catch_up_) catch_up_();
    switch (group_) {
        case Group::Data0: data0(byte); break;
        case Group::Status: status(byte); break;
        case Group::Data1:
        case Group::None: break;
    }
}

void Uda1341ts::status(uint8_t byte) {
    if (kStatus1.in(byte)) {
        status1_ = byte;
        power_ = static_cast<uint8_t>(kPower.get(byte));
        return;
    }
    if (kReset.in(byte)) {
        defaults();
        status0_ = byte;
        return;
    }
    status0_ = byte;
}

void Uda1341ts::data0(uint8_t byte) {
    switch (kData0Kind.get(byte)) {
        case 0: volume_ = kVolume.get(byte); break;
        case 2:
            de_emphasis_ = kDeEmphasis.get(byte);
            mute_ = kMute.in(byte);
            break;
        default: break;  // bass and treble, peak detection, the mode, the extended registers: no effect here
    }
}

void Uda1341ts::fill_silence(uint64_t until_frame) {
    while (next_frame_ < until_frame) {
        pending_.push_back(0);
        pending_.push_back(0);
        ++next_frame_;
        if (pending_.size() >= 2 * kDeliverFrames) deliver();
    }
}

void Uda1341ts::iis_transmit(int16_t left, int16_t right, Cycles at) {
    uint64_t frame = at / kFrameCycles;
    // Two interface frames in one of the timeline's (a faster frame rate):
    // the later one is dropped.
    if (frame < next_frame_) return;
    fill_silence(frame);
    int32_t gain = dac_powered() && !mute_ ? gains()[volume_] : 0;
    pending_.push_back(saturate((left * gain) >> 15));
    pending_.push_back(saturate((right * gain) >> 15));
    ++next_frame_;
    if (pending_.size() >= 2 * kDeliverFrames) deliver();
}

std::pair<int16_t, int16_t> Uda1341ts::iis_receive() {
    if (!adc_powered()) return {0, 0};
    int16_t frame[2] = {0, 0};
    if (source_) source_(frame, 1);
    int32_t gain = kInputGain.in(status1_) ? 2 : 1;
    for (int16_t sample : frame) {
        int32_t v = sample * gain;
        ++clipping_.samples;
        if (v != saturate(v)) ++clipping_.clipped;
        clipping_.peak = std::max(clipping_.peak, std::abs(v));
    }
    return {saturate(frame[0] * gain), saturate(frame[1] * gain)};
}

void Uda1341ts::deliver() {
    if (!pending_.empty())
        for (const SampleSink& sink : sinks_)
            if (sink) sink(pending_.data(), pending_.size() / 2);
    pending_.clear();
}

void Uda1341ts::flush() {
    if (catch_up_) catch_up_();
    fill_silence(clock_.now() / kFrameCycles);
    deliver();
}

// The interface hands a frame on once its second slot has begun, so the
// frame that began in the last kFrameCycles may still be on its way.
void Uda1341ts::periodic() {
    if (catch_up_) catch_up_();
    uint64_t complete = clock_.now() / kFrameCycles;
    fill_silence(complete > 0 ? complete - 1 : 0);
    deliver();
    clock_.schedule(deliver_event_, clock_.now() + kDeliverEvery);
}

}  // namespace vboard
