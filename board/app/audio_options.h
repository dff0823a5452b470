// The codec's sound: --audio-out, --mic, --clip.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio_io.h"
#include "option_group.h"

namespace vboard {

class AudioOptions : public OptionGroup {
public:
    void add_to(CLI::App& app) override;
    void check(RunPlan& plan) override;
    void attach(Board& board, RunPlan& plan) override;
    void open(Board& board) override;
    // Completes the WAV file, and says how much of the --mic input clipped.
    void finish(Board& board, std::vector<std::string>& lost) override;
    void add_files(std::vector<std::string>& files) const override;
    // --mic gives the codec its input (the host's microphone then stays closed).
    bool microphone_given() const { return !mic_spec_.empty(); }

private:
    std::string out_path_, mic_spec_;
    std::vector<std::string> clip_specs_;
    CLI::Option* out_option_ = nullptr;
    std::optional<AudioRecorder> out_;
};

}  // namespace vboard
