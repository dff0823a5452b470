/*
 * Wraps the board's touch panel and codec in callables that hold references to them, so the board
 * must outlive the links. The debugger link is left empty here.
 */
#include "board_links.h"

#include <memory>
#include <optional>

#include "board.h"

namespace vboard::window {

BoardLinks links_to(Board& board) {
    BoardLinks links;
    TouchPanel& panel = board.touch_panel();
    links.touch = [&panel](int column, int row) { panel.touch(column, row); };
    links.move = [&panel](int column, int row) { panel.move(column, row); };
    links.untouch = [&panel] { panel.untouch(); };
    Uda1341ts& codec = board.codec();
    // The speakers listen beside any --audio-out file; an empty sink leaves.
    links.on_audio_output = [&codec, speakers = std::make_shared<std::optional<size_t>>()](Uda1341ts::SampleSink sink) {
        // The previous output is dropped before a new one is added, so repeated calls keep at most
        // one registration; copies of this function share it.
        if (*speakers) codec.drop_output(**speakers);
        *speakers = sink ? std::optional(codec.on_output(std::move(sink))) : std::nullopt;
    };
    links.set_audio_input = [&codec](Uda1341ts::SampleSource source) { codec.set_input(std::move(source)); };
    return links;
}

}  // namespace vboard::window
