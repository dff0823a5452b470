// The command line of snapshots: --load-state starts the run from a snapshot
// instead of power-on, --save-state writes one at the end of the run.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace vboard {

class Board;

struct StateOptions {
    std::string load_path, save_path;

    void add_to(CLI::App& app);
    // Before the run: the file to save to can be written. Throws UserError.
    void check() const;
    // Once the image is loaded. Throws UserError naming the file.
    void load(Board& board) const;
    // At the end of the run. Throws UserError naming the file.
    void save(Board& board) const;
};

}  // namespace vboard
