// One feature's part of the command line. Each feature declares its own
// options, checks them, sets up its part of the run and completes it; the
// program only lists the features and calls each step on all of them in
// turn, so that an option lives in one place: its feature's group.
#pragma once

#include <string>
#include <vector>

#include "../core/clock.h"
#include "../core/elf_image.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace vboard {

class Board;
struct BoardConfig;

// What the groups of one run share, settled once the command line is parsed.
struct RunPlan {
    bool with_window = false;  // the window runs the board; otherwise headless
    bool scripted = false;     // a script drives the run
    bool soaked = false;       // the soak drives the run
    bool until_given = false;
    // Where the run stops; a script that ends first brings it forward.
    Cycles limit = UINT64_MAX;
};

class OptionGroup {
public:
    virtual ~OptionGroup() = default;
    // Declares the options, in the order --help shows them.
    virtual void add_to(CLI::App& app) = 0;
    // Before anything is opened or the board exists: throws UserError when
    // an option is malformed, does not fit the others or names an output
    // that could not be written.
    virtual void check(RunPlan&) {}
    virtual void configure(BoardConfig&) {}
    // With the board built: reads its inputs and attaches to the board, in
    // the order of the groups (the image loads in its turn); throws UserError.
    virtual void attach(Board&, RunPlan&) {}
    // Everything is accepted: only now are the outputs opened.
    virtual void open(Board&) {}
    // After the run: completes the outputs; why any of them is incomplete
    // goes to `lost`.
    virtual void finish(Board&, std::vector<std::string>& /*lost*/) {}
    // The files the run wrote, for its summary.
    virtual void add_files(std::vector<std::string>&) const {}
};

// Runs `complete`, an output's last step; why it failed goes to `lost`.
template <typename F>
void complete_output(std::vector<std::string>& lost, F complete) {
    try {
        complete();
    } catch (const UserError& e) {
        lost.push_back(e.what());
    }
}

}  // namespace vboard
