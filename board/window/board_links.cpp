#include "board_links.h"

#include "board.h"

namespace vboard::window {

BoardLinks links_to(Board&) { return {}; }

}  // namespace vboard::window
