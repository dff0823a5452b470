#include "audio_options.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "../machine/board.h"
#include "outputs.h"

namespace vboard {

void AudioOptions::add_to(CLI::App& app) {
    out_option_ = app.add_option("--audio-out", out_path_,
                                 "write everything the codec's output produces, silence included, to this WAV file");
    app.add_option("--mic", mic_spec_, "feed the codec's input from this sound file, or tone:HZ for a sine");
    app.add_option("--clip", clip_specs_,
                   "replace a sound clip, NAME=FILE.wav (key0..key9, keyfn, startup, ring, busy)");
}

void AudioOptions::check(RunPlan&) {
    if (out_option_->count()) check_output_path("--audio-out", out_path_, false);
}

void AudioOptions::attach(Board& board, RunPlan&) {
    for (const std::string& spec : clip_specs_) {
        size_t eq = spec.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == spec.size())
            throw UserError("--clip: bad clip '" + spec + "' (use NAME=FILE.wav)");
        try {
            board.clips().replace(spec.substr(0, eq), spec.substr(eq + 1));
        } catch (const UserError& e) {
            throw UserError("--clip: " + std::string(e.what()));
        }
    }
    if (!mic_spec_.empty()) board.codec().set_input(microphone(mic_spec_));
}

void AudioOptions::open(Board& board) {
    if (!out_path_.empty()) out_.emplace(board.codec(), out_path_);
}

void AudioOptions::finish(Board& board, std::vector<std::string>& lost) {
    if (out_) complete_output(lost, [&] { out_->close(); });
    if (mic_spec_.empty()) return;
    const auto& in = board.codec().input_clipping();
    if (in.clipped)
        std::fprintf(stderr,
                     "vboard: --mic %s: %llu of %llu samples (%.2f %%) clipped at the codec's input gain, "
                     "the loudest at %.2f times full scale\n",
                     mic_spec_.c_str(), static_cast<unsigned long long>(in.clipped),
                     static_cast<unsigned long long>(in.samples), 100.0 * in.clipped / in.samples, in.peak / 32768.0);
}

void AudioOptions::add_files(std::vector<std::string>& files) const {
    if (!out_path_.empty()) files.push_back(out_path_);
}

}  // namespace vboard
