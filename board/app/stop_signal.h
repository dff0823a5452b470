// Ctrl-C (SIGINT) and SIGTERM end a run as its end would: the board stops
// at the next instruction boundary and every output is completed. A second
// one while that happens exits at once.
#pragma once

namespace vboard {

void catch_stop_signals();
// The signal that asked the run to stop, or 0.
int stop_signal();

}  // namespace vboard
