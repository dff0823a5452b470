#include "sound_clips.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <string>
#include <string_view>

#include "elf_image.h"
#include "wav_file.h"

namespace vboard {
namespace {

constexpr double kLevel = 0.25 * 32767;  // each tone's amplitude
constexpr double kFade = 0.005;          // seconds of rise and fall, against clicks

// Tones in Hz, sounding over [from, to) seconds, each with its own rise
// and fall; a chime's note decays.
struct Tone {
    std::initializer_list<double> hz;
    double from, to;
    bool decays = false;
};

std::vector<int16_t> make(uint32_t length, std::initializer_list<Tone> tones) {
    size_t frames = length / 4;
    std::vector<double> mix(frames, 0.0);
    for (const Tone& tone : tones) {
        auto first = static_cast<size_t>(std::ceil(tone.from * SoundClips::kRate));
        auto end = std::min(frames, static_cast<size_t>(std::ceil(tone.to * SoundClips::kRate)));
        for (double hz : tone.hz) {
            // A phasor turned by one sample's angle at each step: a sine
            // without a call to sin() per sample, which set-up would feel.
            const double step = 2 * std::numbers::pi * hz / SoundClips::kRate;
            const double c = std::cos(step), s = std::sin(step);
            double re = 1, im = 0, decay = 1;
            const double decay_step = std::exp(-3.0 / SoundClips::kRate);
            for (size_t i = first; i < end; ++i) {
                double t = static_cast<double>(i) / SoundClips::kRate;
                double env = std::min({1.0, (t - tone.from) / kFade, (tone.to - t) / kFade});
                mix[i] += env * (tone.decays ? decay : 1.0) * kLevel * im;
                double next_re = re * c - im * s;
                im = re * s + im * c;
                re = next_re;
                decay *= decay_step;
            }
        }
    }
    std::vector<int16_t> out(2 * frames);
    for (size_t i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] = static_cast<int16_t>(std::lround(std::clamp(mix[i], -32767.0, 32767.0)));
    return out;
}

// A telephone keypad's dual tones: row and column frequency of each digit.
constexpr double kRowHz[] = {941, 697, 697, 697, 770, 770, 770, 852, 852, 852};
constexpr double kColumnHz[] = {1336, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1336, 1477};

constexpr std::array<SoundClips::Place, SoundClips::kClips> kPlaces = {{
    {"key0", 0x0C400000, 6400},
    {"key1", 0x0C402000, 6400},
    {"key2", 0x0C404000, 6400},
    {"key3", 0x0C406000, 6400},
    {"key4", 0x0C408000, 6400},
    {"key5", 0x0C40A000, 6400},
    {"key6", 0x0C40C000, 6400},
    {"key7", 0x0C40E000, 6400},
    {"key8", 0x0C410000, 6400},
    {"key9", 0x0C412000, 6400},
    {"keyfn", 0x0C418000, 6400},
    {"startup", 0x0C41A000, 352000},
    {"ring", 0x0C4FA000, 288000},
    {"busy", 0x0C56A000, 25600},
}};

// A clip's place in kPlaces, by its name: the sounds below do not hang on the
// order of the rows.
constexpr size_t clip(std::string_view name) {
    for (size_t i = 0; i < kPlaces.size(); ++i)
        if (kPlaces[i].name == name) return i;
    throw "no such clip";
}

}  // namespace

SoundClips::SoundClips() {
    auto set = [this](size_t k, std::initializer_list<Tone> tones) { samples_[k] = make(kPlaces[k].length, tones); };
    for (size_t d = 0; d < 10; ++d) set(clip("key" + std::to_string(d)), {{{kRowHz[d], kColumnHz[d]}, 0, 0.0512}});
    set(clip("keyfn"), {{{1000}, 0, 0.0512}});
    // C, E and G rising, the last ringing out.
    set(clip("startup"), {{{523.25}, 0, 0.9, true}, {{659.25}, 0.35, 1.3, true}, {{783.99}, 0.7, 2.816, true}});
    // Two bursts of 400 + 450 Hz, then silence until the next ring.
    set(clip("ring"), {{{400, 450}, 0, 0.4}, {{400, 450}, 0.6, 1.0}});
    set(clip("busy"), {{{425}, 0, 0.1024}});
}

void SoundClips::replace(const std::string& name, const std::string& path) {
    for (size_t i = 0; i < kClips; ++i) {
        if (name != kPlaces[i].name) continue;
        // Only as much of the file is read as the clip holds.
        std::vector<int16_t> s = read_sound_file(path, kRate, kPlaces[i].length / 4);
        s.resize(kPlaces[i].length / 2, 0);
        samples_[i] = std::move(s);
        return;
    }
    std::string names;
    for (const Place& p : kPlaces) names += std::string(names.empty() ? "" : ", ") + p.name;
    throw UserError("no sound clip named '" + name + "' (the clips are " + names + ")");
}

void SoundClips::place(uint8_t* sdram, uint32_t sdram_base) const {
    for (size_t i = 0; i < kClips; ++i)
        std::memcpy(sdram + (kPlaces[i].address - sdram_base), samples_[i].data(), kPlaces[i].length);
}

}  // namespace vboard
