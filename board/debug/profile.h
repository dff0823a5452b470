// Where the image spends its cycles: per function (calls, inclusive and
// exclusive cycles), per call stack (folded, for flame graphs) and per source
// line of the hottest functions.
//
// The call stack follows the code's own calls and returns: a BL, or a jump
// through a register with LR set to the instruction after it, calls; a jump
// back to the return address of a frame on the stack (BX, MOV or a load
// into the PC, LDM or POP with the PC, an exception return) returns to that
// frame; a branch into another function replaces the top frame (a tail
// call). A return that lands inside a function no frame returns to (a stack
// entered before the profile began, or switched by hand) is counted and
// taken as such a jump. An exception entry puts a frame named after it
// ("[irq]") on whatever it interrupted. A block counts towards the function
// it starts in; the passes of a skipped idle loop count as if they had run.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "block_table.h"
#include "board.h"
#include "debug_info.h"

namespace vboard {

class Profile : public ExecutionListener {
public:
    // Listens to the board's CPU from now until it goes; `info` is the
    // running image's.
    Profile(Board& board, DebugInfo info);
    ~Profile() override;
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    void executed(uint32_t address, bool thumb, uint32_t instructions, uint64_t times) override;
    void exception(Exception e, uint32_t lr) override;

    struct Function {
        std::string name;  // demangled
        uint64_t calls = 0, inclusive = 0, exclusive = 0;
        int32_t id = 0;  // which of the image's functions or frames
    };
    uint64_t cycles() const { return cycles_; }
    uint64_t unmatched_returns() const { return unmatched_; }
    // Every function that ran, and every exception frame, most exclusive cycles first.
    std::vector<Function> functions() const;
    // Cycles by call stack, outermost frame first, frames separated by ';'.
    std::map<std::string, uint64_t> folded() const;
    // The table, then the lines of the hottest functions.
    std::string report() const;
    // Writes report() to `path` and folded() to `path`.folded; throws
    // UserError naming the file that cannot be written.
    void write(const std::string& path) const;

private:
    enum class Kind : uint8_t { Plain, Call, Indirect };
    struct Block {
        int32_t function;
        Kind kind;
        bool lr_call;          // an indirect jump that may be a call: look at LR
        bool entry;            // the block starts a function
        uint32_t fallthrough;  // the address after the block
        uint64_t times = 0;
    };
    struct Node {
        uint32_t parent;
        int32_t function;
        uint64_t self = 0;
    };
    struct Frame {
        uint32_t node;
        int32_t function;
        uint32_t ret;  // where a return to the frame below goes; kNoReturn
        bool exception;
    };
    static constexpr uint32_t kNoReturn = 0xFFFFFFFF;  // odd: no block starts there
    static constexpr size_t kMaxDepth = 512;

    Block describe(uint64_t key) const;
    int32_t function_at(uint32_t address) const;
    const std::string& name(int32_t function) const;
    uint32_t child(uint32_t node, int32_t function);
    void push(int32_t function, uint32_t ret, bool exception = false);
    void enter(int32_t function);  // a branch or fall into `function`
    void go_to(uint32_t address, int32_t function, bool entry);

    Board& board_;
    CpuDebug& cpu_;
    DebugInfo info_;
    std::vector<std::string> names_;  // the functions', then the special frames'
    int32_t unknown_ = 0;             // code outside every function
    BlockTable<Block> blocks_;
    std::vector<Node> nodes_;  // node 0: the root
    std::unordered_map<uint64_t, uint32_t> children_;
    std::vector<Frame> frames_;
    std::vector<uint64_t> calls_;
    Kind pending_ = Kind::Plain;  // how the last block left
    uint32_t pending_fallthrough_ = kNoReturn;
    bool pending_lr_call_ = false;
    uint64_t cycles_ = 0, unmatched_ = 0;
};

}  // namespace vboard
