// The sound files and tones of the command line: the codec's microphone
// input (--mic) and the WAV file of everything its output produces
// (--audio-out).
#pragma once

#include <memory>
#include <string>

#include "uda1341ts.h"
#include "wav_file.h"

namespace vboard {

// "tone:HZ" gives a sine of HZ on both channels; anything else names a sound
// file, converted to the codec's rate and format and followed by silence.
// Throws UserError for a bad tone or a file that cannot be read.
Uda1341ts::SampleSource microphone(const std::string& spec);

// Writes every output frame of the codec, from power-on to close().
class AudioRecorder {
public:
    // Throws UserError naming the option and the file when it cannot be created.
    AudioRecorder(Uda1341ts& codec, const std::string& path);
    // Hands on the frames up to the present and completes the file; throws
    // UserError naming the option and the file when any of it was not written.
    void close();

private:
    Uda1341ts& codec_;
    size_t sink_ = 0;
    std::unique_ptr<WavWriter> wav_;
};

}  // namespace vboard
