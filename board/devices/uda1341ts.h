// The UDA1341TS audio codec on the IIS lines, set up over the L3 bus.
//
// L3: address bytes select the codec (device address 000101, bits 7..2) and
// a register group (bits 1..0: 00 DATA0, 10 STATUS); the data bytes that
// follow go to that group. STATUS 0 (bit 7 = 0): reset, system clock, input
// format, DC filter; STATUS 1 (bit 7 = 1): output and input gain switches,
// polarities, double speed, power of the ADC (bit 1) and DAC (bit 0).
// DATA0: volume (00vvvvvv), bass and treble (01), peak detection,
// de-emphasis, mute and mode (10), extended address (110) and data (111).
// A reset (STATUS 0 with RST set) returns every setting to its default:
// both converters powered, volume code 0, not muted, no de-emphasis.
//
// Output: one frame of two 16-bit samples per IIS frame, on a timeline of
// kRate frames a second from power-on: frame k covers MCLK cycles
// [k, k + 1) x kFrameCycles. Every frame of the timeline goes to the sink,
// in order and without gaps; a frame holds the IIS interface's samples
// while the DAC is powered and unmuted, attenuated by the volume code
// (c dB for code c, 63 silent: model choice), raised 6 dB by the output
// gain switch (OGS, saturating), and silence otherwise.
// Input: while the ADC is powered, every IIS frame the interface receives
// takes one frame from the source (silence without one), with the input
// gain (+6 dB with IGS, saturating); otherwise it receives silence.
//
// The codec's clocks: it converts one frame per 512, 384 or 256 periods of
// its system clock (STATUS 0 bits 5..4), CODECLK from the interface. When
// that is not the interface's frame period it holds the latest frame it
// took for each of its own periods, so the output runs at its own rate,
// frames dropped or repeated; without CODECLK it puts out silence. It reads
// the words in its input format (bits 3..1); the interface sends IIS
// (Philips) words, so any other format reads them shifted by a bit, with a
// bit of the other channel's word: noise. Each mismatch is reported (a
// guest error) once per setting. Until the interface tells it its clocks,
// the codec assumes those of the board (frames of kFrameCycles, CODECLK of
// MCLK / 8).
//
// L3 bytes are taken whether the system clock runs or not (model choice:
// the part's data sheet, as far as we found, asks only for a first L3CLOCK
// pulse after power-up).
//
// Kept but without effect on the samples: DC filter, polarities, double
// speed, bass, treble, peak detection, de-emphasis, mode and the extended
// registers. The peak-level read of the DATA1 group is not modelled
// (reported).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "clock.h"
#include "iis.h"
#include "l3_bus.h"
#include "report.h"

namespace vboard {

class Uda1341ts : public IisDevice, public Stateful {
public:
    static constexpr unsigned kRate = 31'250;
    static constexpr Cycles kFrameCycles = kMclkHz / kRate;  // 2048
    // How often output frames are handed on when nothing else asks for them.
    static constexpr Cycles kDeliverEvery = kMclkHz / 100;  // 10 ms

    using SampleSink = std::function<void(const int16_t* interleaved_lr, size_t frames)>;
    using SampleSource = std::function<void(int16_t* interleaved_lr, size_t frames)>;

    // `catch_up` brings the interface that feeds the codec up to the present.
    Uda1341ts(Reporter& reporter, Clock& clock, L3Bus& l3, std::function<void()> catch_up);

    // Every output frame, silence included, in time order, to each sink (a
    // file and the speakers may listen at once). Returns the sink's number
    // for drop_output.
    size_t on_output(SampleSink sink) {
        sinks_.push_back(std::move(sink));
        return sinks_.size() - 1;
    }
    void drop_output(size_t sink) { sinks_.at(sink) = {}; }
    // The frames made so far reached the sinks already: when the board runs
    // through them again (a debugger goes back in time), they are not handed
    // on a second time. Frames still waiting are made again on the way.
    void told() { told_ = std::max(told_, next_frame_ - pending_.size() / 2); }
    // Frames the ADC converts; default silence.
    void set_input(SampleSource source) { source_ = std::move(source); }
    // Hands on every frame up to the present, at the end of a run.
    void flush();
    // The settings, the frames made but not yet handed on and the timeline's
    // place; the sinks and the source are the front end's.
    void state(StateArchive& archive) override;

    bool dac_powered() const { return power_ & kDacPower; }
    bool adc_powered() const { return power_ & kAdcPower; }
    unsigned volume_code() const { return volume_; }
    bool muted() const { return mute_; }
    unsigned de_emphasis() const { return de_emphasis_; }
    uint8_t status0() const { return status0_; }
    uint8_t status1() const { return status1_; }
    // What the ADC took from its source, after the input gain: samples,
    // how many of them clipped, and the largest magnitude before clipping.
    struct InputClipping {
        uint64_t samples = 0, clipped = 0;
        int32_t peak = 0;
    };
    const InputClipping& input_clipping() const { return clipping_; }

    void iis_transmit(int16_t left, int16_t right, Cycles at) override;
    std::pair<int16_t, int16_t> iis_receive() override;
    void iis_clocks(Cycles frame_cycles, Cycles codeclk_cycles) override;

private:
    static constexpr uint8_t kDacPower = 1, kAdcPower = 2;
    void l3_byte(uint8_t byte, bool address);
    void data0(uint8_t byte);
    void status(uint8_t byte);
    void defaults();
    // MCLK cycles per frame of the codec's own; 0 without a system clock.
    Cycles own_frame_cycles() const;
    void check_clocks();
    std::pair<int16_t, int16_t> as_read(int16_t left, int16_t right);
    void settings_change();
    void fill_silence(uint64_t until_frame);
    void deliver();
    void periodic();

    Reporter& reporter_;
    Clock& clock_;
    std::function<void()> catch_up_;
    Event deliver_event_;
    std::vector<SampleSink> sinks_;
    SampleSource source_;
    enum class Group { None, Data0, Data1, Status } group_ = Group::None;
    uint8_t status0_ = 0, status1_ = 0;
    uint8_t power_ = 0;
    unsigned volume_ = 0, de_emphasis_ = 0;
    bool mute_ = false;
    Cycles iis_frame_ = kFrameCycles, codeclk_ = kFrameCycles / 256;
    std::optional<uint64_t> reported_;  // the mismatched setting reported last
    // The frame taken for one of the codec's own periods, gain applied.
    struct Held {
        uint64_t period;
        int16_t left, right;
    };
    std::optional<Held> held_;
    uint16_t last_word_ = 0;        // the previous slot's word, as sent
    bool last_lsb_ = false;         // the LSB of the slot before that
    uint64_t next_frame_ = 0;       // the first frame of the timeline not yet made
    uint64_t told_ = 0;             // frames before it went to the sinks (not board state)
    std::vector<int16_t> pending_;  // made, not yet handed on
    InputClipping clipping_;
};

}  // namespace vboard
