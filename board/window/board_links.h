// Where the window meets the parts of the board that it reaches through
// plain functions: the touch panel (the mouse on the panel is the stylus, in
// panel pixels) and the codec (its output for the host's speakers, its
// input from the microphone or a file). An empty function is a part that is
// not there: the window then leaves it alone.
#pragma once

#include <functional>

#include "audio_stream.h"
#include "uda1341ts.h"

namespace vboard {
class Board;
}

namespace vboard::window {

struct BoardLinks {
    std::function<void(int column, int row)> touch, move;
    std::function<void()> untouch;
    std::function<void(Uda1341ts::SampleSink)> on_audio_output;
    std::function<void(Uda1341ts::SampleSource)> set_audio_input;
    // Serves a debugger once a frame; whether it holds the CPU halted.
    std::function<bool()> debugger;
};

// The links of this board.
BoardLinks links_to(Board& board);

}  // namespace vboard::window
