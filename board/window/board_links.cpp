#include "board_links.h"

#include "board.h"

namespace vboard::window {

BoardLinks links_to(Board& board) {
    BoardLinks links;
    TouchPanel& panel = board.touch_panel();
    links.touch = [&panel](int column, int row) { panel.touch(column, row); };
    links.move = [&panel](int column, int row) { panel.move(column, row); };
    links.untouch = [&panel] { panel.untouch(); };
    return links;
}

}  // namespace vboard::window
