// Scripts of timed inputs and checks for the headless board: one command a
// line, '#' starts a comment. The whole file is checked before anything runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../core/board.h"

namespace vboard {

class Script {
public:
    enum class Result { Completed, Quit, Failed, TimeUp };

    // Throws UserError naming the file and line of the first bad line.
    // File names in commands (screenshot, expect-screen) that are relative
    // are taken from `base_dir`; load gives the script file's own directory,
    // so that a script finds its pictures wherever it is run from.
    static Script load(const std::string& path);
    static Script parse(const std::string& text, const std::string& name, const std::string& base_dir = "");

    // Every command with its arguments and what it does, a line pair each.
    static std::string help();

    // Runs the commands in order on the board, stopping at the first failed
    // expectation (reported on standard error with its file and line) or when
    // the clock reaches `limit`.
    Result run(Board& board, Cycles limit) const;

    // One line of the script language, run now (the debugger's monitor
    // commands are these): a line on what it did, or on the expectation that
    // failed. Throws UserError for a line that is not a command. Relative
    // file names are taken from the working directory.
    static std::string run_line(Board& board, const std::string& line, Cycles limit);
    // The commands' words, in alphabetical order.
    static std::vector<std::string> words();

    struct Context {
        Board& board;
        Cycles limit;
        size_t console_cursor = 0;  // console text before this was matched already
        std::string failure;
    };
    enum class Step { Next, Quit, Failed, TimeUp };
    struct Command {
        std::string where;  // "file:line"
        std::function<Step(Context&)> run;
    };

private:
    std::vector<Command> commands_;
};

}  // namespace vboard
