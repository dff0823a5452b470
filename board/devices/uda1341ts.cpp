/*
 * Turns the words of the IIS interface into a gapless stream of output frames at a fixed rate,
 * under settings that arrive as L3 bytes. iis_transmit() holds the newest frame, fill_silence()
 * appends held or silent frames to pending_ up to a given time, and deliver() hands them to the
 * sinks when enough have gathered, on the periodic event or on flush(). Time already past must be
 * made under the old settings, so l3_byte() calls catch_up_ before it applies a data byte, and
 * settings_change() fills the timeline before the rate or format changes.
 */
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
constexpr Field kSystemClock = bits(5, 4), kInputFormat = bits(3, 1), kOutputGain = bit(6);
constexpr uint32_t kIisFormat = 0;
constexpr unsigned kSystemClockFs[4] = {512, 384, 256, 0};  // 11 is not used
const char* const kFormatName[8] = {"IIS",
                                    "LSB-justified 16 bits",
                                    "LSB-justified 18 bits",
                                    "LSB-justified 20 bits",
                                    "MSB-justified",
                                    "MSB-justified in, LSB-justified 16 bits out",
                                    "MSB-justified in, LSB-justified 18 bits out",
                                    "MSB-justified in, LSB-justified 20 bits out"};
// DATA0.
constexpr Field kData0Kind = bits(7, 6), kVolume = bits(5, 0), kDeEmphasis = bits(4, 3), kMute = bit(2);

constexpr size_t kDeliverFrames = 1024;

// Q15 gain of each volume code: c dB of attenuation, 63 silent.
const std::array<int32_t, 64>& gains() {
    static const std::array<int32_t, 64> table = [] {
        std::array<int32_t, 64> t{};
        // Code 0 gives 32768, which is unity and does not fit an int16_t; code 20 gives 3277, a
        // tenth.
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
      deliver_event_("codec samples", [this](Cycles) { periodic(); }) {
    defaults();
    l3.on_byte([this](uint8_t byte, bool address) { l3_byte(byte, address); });
    clock_.schedule(deliver_event_, kDeliverEvery);
}

void Uda1341ts::defaults() {
    status0_ = 0x00;
    // A STATUS 1 byte with both power bits set, in step with power_ below.
    status1_ = 0x83;
    power_ = kDacPower | kAdcPower;
    volume_ = de_emphasis_ = 0;
    mute_ = false;
}

void Uda1341ts::state(StateArchive& archive) {
    archive.section("UDA1341TS");
    archive.io(group_);
    archive.io(status0_);
    archive.io(status1_);
    archive.io(power_);
    archive.io(volume_);
    archive.io(de_emphasis_);
    archive.io(mute_);
    // volume_ indexes gains() unchecked in iis_transmit().
    archive.check(volume_ < gains().size(), "UDA1341TS: volume code past its table");
    archive.io(iis_frame_);
    archive.io(codeclk_);
    archive.io(reported_);
    // The optional is archived as a flag and three fields that are present even when nothing is
    // held, so the layout does not depend on the state.
    bool held = held_.has_value();
    Held h = held_.value_or(Held{});
    archive.io(held);
    archive.io(h.period);
    archive.io(h.left);
    archive.io(h.right);
    held_ = held ? std::optional<Held>(h) : std::nullopt;
    archive.io(last_word_);
    archive.io(last_lsb_);
    archive.io(next_frame_);
    archive.io(pending_);
    archive.io(clipping_.samples);
    archive.io(clipping_.clipped);
    archive.io(clipping_.peak);
    clock_.event_state(archive, deliver_event_);
}

void Uda1341ts::l3_byte(uint8_t byte, bool address) {
    if (address) {
        if (kAddressDevice.get(byte) != kDeviceAddress) {
            // The data bytes that follow an address for another device then change no setting
            // here.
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
    // This half holds no clock or format field, so the held frame stays valid and keeps the gain
    // it was taken with.
    if (kStatus1.in(byte)) {
        status1_ = byte;
        power_ = static_cast<uint8_t>(kPower.get(byte));
        return;
    }
    // Must come before status0_ changes, because fill_silence() takes the codec's period from it.
    settings_change();
    // The byte is stored after the defaults, so the clock and format fields sent along with a
    // reset take effect.
    if (kReset.in(byte)) defaults();
    status0_ = byte;
}

// The frames taken so far keep the old rate; the held one is not carried over.
void Uda1341ts::settings_change() {
    fill_silence(clock_.now() / kFrameCycles);
    // Its period number counts in the old period length: period 100 starts at cycle 204800 with
    // 2048 cycles a period, but at 409600 with 4096.
    held_.reset();
}

void Uda1341ts::iis_clocks(Cycles frame_cycles, Cycles codeclk_cycles) {
    // Repeating the same clocks must not drop the held frame.
    if (frame_cycles == iis_frame_ && codeclk_cycles == codeclk_) return;
    settings_change();
    iis_frame_ = frame_cycles;
    codeclk_ = codeclk_cycles;
}

// With CODECLK at 8 cycles, STATUS 0x00 selects 512 and gives 4096 cycles a frame; 0x20 selects
// 256 and gives 2048. A stopped clock or setting 11 gives 0, which callers must test before they
// divide.
Cycles Uda1341ts::own_frame_cycles() const { return codeclk_ * kSystemClockFs[kSystemClock.get(status0_)]; }

void Uda1341ts::check_clocks() {
    Cycles own = own_frame_cycles();
    uint32_t format = kInputFormat.get(status0_);
    if (own == iis_frame_ && format == kIisFormat) {
        // Forgetting the last report here lets the same mismatch be reported again after a good
        // setting.
        reported_.reset();
        return;
    }
    // Packs the whole setting into one number to compare; the parts stay apart while both periods
    // are below 2^24 cycles.
    uint64_t setting = (uint64_t{status0_} << 48) | (uint64_t{codeclk_} << 24) | iis_frame_;
    if (reported_ == setting) return;
    reported_ = setting;
    // Divides by the period, so rate(own) is used only in the last branch below, where own is not
    // 0.
    auto rate = [](Cycles frame) { return std::to_string(std::lround(double(kMclkHz) / double(frame))); };
    if (own != iis_frame_) {
        unsigned fs = kSystemClockFs[kSystemClock.get(status0_)];
        std::string what;
        if (codeclk_ == 0)
            what = "no system clock (CODECLK stopped): the output is silence";
        else if (fs == 0)
            what = "the unused system clock setting 11 (STATUS " + hex8(status0_) + "): the output is silence";
        else
            what = "system clock set for " + std::to_string(fs) +
                   " fs (STATUS " + hex8(status0_) + ") with CODECLK at MCLK / " + std::to_string(codeclk_) +
                   ": it converts " + rate(own) + " frames/s";
        reporter_.guest_error("UDA1341TS: " + what + ", the IIS sends " + rate(iis_frame_) + " frames/s");
    }
    if (format != kIisFormat)
        reporter_.guest_error(std::string("UDA1341TS: input format ") + kFormatName[format] + " (STATUS " +
                              hex8(status0_) + ") while the IIS sends IIS-format words: the output is noise");
}

// The interface puts each word's MSB one bit clock after the channel
// changes, so its LSB is the first bit of the next slot. Any other format
// reads a slot's bits as the word: shifted by one, behind the previous
// slot's LSB (and, for 18 and 20 bits, that slot's last bits).
std::pair<int16_t, int16_t> Uda1341ts::as_read(int16_t left, int16_t right) {
    uint32_t format = kInputFormat.get(status0_);
    auto word = [&](uint16_t sent) {
        uint16_t prev = last_word_;
        // Kept for IIS format too, so the first word after a change of format has its neighbour.
        last_word_ = sent;
        if (format == kIisFormat) return static_cast<int16_t>(sent);
        unsigned extra = (format == 2 || format == 6) ? 2 : (format == 3 || format == 7) ? 4 : 0;
        uint32_t prev_slot = ((uint32_t(prev >> 1) & 0x7FFF) | (uint32_t(last_lsb_) << 15));
        uint32_t slot = (uint32_t(sent >> 1) & 0x7FFF) | (uint32_t(prev & 1) << 15);
        last_lsb_ = prev & 1;
        // With prev 0x0001 and last_lsb_ clear, sent 0x8000 gives slot 0xC000, read as it is in
        // the 16-bit format. In an 18-bit format the shift by 2 keeps the upper 16 of the 18 bits:
        // 0x3000.
        uint32_t bits = ((prev_slot << 16) | slot) >> extra;
        return static_cast<int16_t>(static_cast<uint16_t>(bits));
    };
    // Left goes first: each call takes the word before it from last_word_.
    int16_t l = word(static_cast<uint16_t>(left));
    int16_t r = word(static_cast<uint16_t>(right));
    return {l, r};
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

// Each frame of the timeline plays the frame held for the codec's period it
// falls in, or silence.
void Uda1341ts::fill_silence(uint64_t until_frame) {
    Cycles own = own_frame_cycles();
    while (next_frame_ < until_frame) {
        // With 4096 cycles a period, frames 10 and 11 both fall in period 5, so one held frame
        // plays twice.
        bool held = held_ && own != 0 && next_frame_ * kFrameCycles / own == held_->period;
        pending_.push_back(held ? held_->left : int16_t{0});
        pending_.push_back(held ? held_->right : int16_t{0});
        ++next_frame_;
        // deliver() counts back from next_frame_, so the increment has to come first.
        if (pending_.size() >= 2 * kDeliverFrames) deliver();
    }
}

void Uda1341ts::iis_transmit(int16_t left, int16_t right, Cycles at) {
    check_clocks();
    // Runs even when there is no system clock, so last_word_ keeps following the slots.
    auto [l, r] = as_read(left, right);
    Cycles own = own_frame_cycles();
    if (own == 0) return;
    uint64_t period = at / own;
    // Two interface frames in one of the codec's periods (a faster frame
    // rate): the later one is dropped.
    if (held_ && period <= held_->period) return;
    // Frames already made are not rewritten, so a frame for a period the timeline has passed is
    // dropped. Otherwise the loop plays out the old held frame and any gap before held_ is
    // replaced.
    if (next_frame_ * kFrameCycles / own > period) return;
    while (next_frame_ * kFrameCycles / own < period) fill_silence(next_frame_ + 1);
    int32_t gain = dac_powered() && !mute_ ? gains()[volume_] * (kOutputGain.in(status1_) ? 2 : 1) : 0;
    // The largest product, -32768 * 65536, just fits 32 bits; the shift makes it -65536 and
    // saturate() -32768.
    held_ = Held{period, saturate((l * gain) >> 15), saturate((r * gain) >> 15)};
}

std::pair<int16_t, int16_t> Uda1341ts::iis_receive() {
    // The source is not asked while the ADC is off, so none of its frames are used up.
    if (!adc_powered()) return {0, 0};
    int16_t frame[2] = {0, 0};
    if (source_) source_(frame, 1);
    int32_t gain = kInputGain.in(status1_) ? 2 : 1;
    for (int16_t& sample : frame) {
        // A sample of 20000 at gain 2 gives 40000: stored as 32767, counted as clipped, with 40000
        // going into the peak.
        int32_t v = sample * gain;
        sample = saturate(v);
        ++clipping_.samples;
        if (v != sample) ++clipping_.clipped;
        clipping_.peak = std::max(clipping_.peak, std::abs(v));
    }
    return {frame[0], frame[1]};
}

void Uda1341ts::deliver() {
    uint64_t frames = pending_.size() / 2, first = next_frame_ - frames;
    // With next_frame_ 1000 and 100 frames pending, first is 900; if told_ is 950, skip is 50 and
    // the sinks get frames 950..999.
    uint64_t skip = told_ > first ? std::min(frames, told_ - first) : 0;
    if (skip < frames)
        for (const SampleSink& sink : sinks_)
            if (sink) sink(pending_.data() + 2 * skip, frames - skip);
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
    // At cycle 20480 complete is 10, so frames up to 8 are made and frame 9 waits. The test keeps
    // the unsigned subtraction from wrapping at 0.
    fill_silence(complete > 0 ? complete - 1 : 0);
    deliver();
    clock_.schedule(deliver_event_, clock_.now() + kDeliverEvery);
}

}  // namespace vboard
