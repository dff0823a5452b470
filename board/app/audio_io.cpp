#include "audio_io.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "elf_image.h"

namespace vboard {

Uda1341ts::SampleSource microphone(const std::string& spec) {
    const std::string tone = "tone:";
    if (spec.rfind(tone, 0) == 0) {
        std::string text = spec.substr(tone.size());
        char* end = nullptr;
        double hz = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !(hz > 0) || hz >= Uda1341ts::kRate / 2.0)
            throw UserError("--mic: bad tone '" + spec + "' (use tone:HZ with HZ above 0 and below " +
                            std::to_string(Uda1341ts::kRate / 2) + ")");
        double step = 2 * std::numbers::pi * hz / Uda1341ts::kRate;
        return [step, phase = 0.0](int16_t* s, size_t frames) mutable {
            for (size_t i = 0; i < frames; ++i) {
                auto v = static_cast<int16_t>(std::lround(0.25 * 32767 * std::sin(phase)));
                s[2 * i] = s[2 * i + 1] = v;
                phase = std::fmod(phase + step, 2 * std::numbers::pi);
            }
        };
    }
    // Read as the codec takes it: what the file costs follows the run's time.
    std::shared_ptr<SoundFileReader> reader;
    try {
        reader = std::make_shared<SoundFileReader>(spec, Uda1341ts::kRate);
    } catch (const UserError& e) {
        throw UserError(std::string("--mic: ") + e.what());
    }
    return [reader](int16_t* s, size_t frames) {
        size_t got = reader->read(s, frames);
        std::fill(s + 2 * got, s + 2 * frames, int16_t{0});
    };
}

AudioRecorder::AudioRecorder(Uda1341ts& codec, const std::string& path) : codec_(codec) {
    try {
        wav_ = std::make_unique<WavWriter>(path, Uda1341ts::kRate);
    } catch (const UserError& e) {
        throw UserError(std::string("--audio-out: ") + e.what());
    }
    sink_ = codec_.on_output([this](const int16_t* s, size_t frames) { wav_->write(s, frames); });
}

void AudioRecorder::close() {
    codec_.flush();
    codec_.drop_output(sink_);
    try {
        wav_->close();
    } catch (const UserError& e) {
        throw UserError(std::string("--audio-out: ") + e.what());
    }
}

}  // namespace vboard
