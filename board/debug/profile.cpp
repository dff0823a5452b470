/*
 * Rebuilds a call stack from the blocks the CPU reports and charges their cycles to the tree node
 * of the top frame. A block's exit cannot be judged before the next address is known, so
 * executed() keeps its kind in the pending_ fields and the following executed() or exception()
 * resolves it through go_to(). That step pushes, pops or replaces frames, and child() finds the
 * node for the new path. functions() and folded() later walk from the nodes up to the root, while
 * report() also uses the blocks' run counts for source lines.
 */
#include "profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace vboard {
namespace {

// The frame of code outside every function, then those of exception
// entries, after the functions' names. A reset starts the stack afresh.
constexpr const char* kSpecial[] = {"[no symbol]", "[undef]", "[swi]", "[pabort]", "[dabort]", "[irq]", "[fiq]"};

// Offset from unknown_ of the frame's name in kSpecial. Reset yields 0, the slot of code without a
// symbol, but exception() returns before asking for it.
int exception_index(Exception e) {
    switch (e) {
        case Exception::Reset: break;
        case Exception::Undefined: return 1;
        case Exception::Swi: return 2;
        case Exception::PrefetchAbort: return 3;
        case Exception::DataAbort: return 4;
        case Exception::Irq: return 5;
        case Exception::Fiq: return 6;
    }
    return 0;
}

// Where the handler's return goes back to, from the LR the entry set.
uint32_t resume_address(Exception e, uint32_t lr) {
    // On ARM an IRQ, FIQ or prefetch abort sets LR 4 past the instruction to resume and a data
    // abort 8 past it, so LR 0x8018 on a data abort gives 0x8010. SWI and undefined instruction
    // entries leave LR at the next instruction.
    switch (e) {
        case Exception::Irq:
        case Exception::Fiq:
        case Exception::PrefetchAbort: return lr - 4;
        case Exception::DataAbort: return lr - 8;
        default: return lr;
    }
}

std::string percent(uint64_t part, uint64_t whole) {
    char s[16];
    std::snprintf(s, sizeof s, "%5.1f%%", whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
    return s;
}

}  // namespace

// Function ids index names_ and calls_ alike: the image's functions first, then the special frames
// from unknown_ on. The listener is added last, once the tables and the root node that the
// callbacks index exist.
Profile::Profile(Board& board, DebugInfo info) : board_(board), cpu_(board.cpu()), info_(std::move(info)) {
    for (const DebugInfo::Function& f : info_.functions()) names_.push_back(DebugInfo::demangle(f.name));
    unknown_ = static_cast<int32_t>(names_.size());
    for (const char* s : kSpecial) names_.push_back(s);
    calls_.assign(names_.size(), 0);
    // The root's function of -1 is what stops the walks along parent.
    nodes_.push_back({0, -1});
    cpu_.add_listener(this);
}

Profile::~Profile() { cpu_.remove_listener(this); }

int32_t Profile::function_at(uint32_t address) const {
    int f = info_.function_at(address);
    return f == DebugInfo::kNone ? unknown_ : f;
}

const std::string& Profile::name(int32_t function) const { return names_[static_cast<size_t>(function)]; }

// How the block's last instruction leaves it.
Profile::Block Profile::describe(uint64_t key) const {
    uint32_t address = key_address(key);
    bool thumb = key_thumb(key);
    unsigned size = thumb ? 2 : 4;
    uint32_t last = address + (key_instructions(key) - 1) * size;
    Block b{function_at(address), Kind::Plain, false, info_.is_entry(address), last + size};
    if (!board_.is_memory(last, size)) return b;
    uint32_t w = 0;
    for (unsigned i = 0; i < size; ++i) w |= uint32_t(board_.read8(last + i)) << (8 * i);
    auto indirect = [&b](bool via_other_register) {
        b.kind = Kind::Indirect;
        b.lr_call = via_other_register;
    };
    // BX and the moves into the PC hold their source register in bits 3 to 6: 0x4770 (BX LR) gives
    // 14 and is not considered a call, 0x4718 (BX R3) gives 3 and may be one.
    if (thumb) {
        if ((w & 0xF800) == 0xF800)
            b.kind = Kind::Call;  // BL's second half
        else if ((w & 0xFF87) == 0x4700)
            indirect(((w >> 3) & 0xF) != 14);  // BX
        else if ((w & 0xFF00) == 0xBD00)
            indirect(false);  // POP with the PC
        else if ((w & 0xFD87) == 0x4487)
            indirect(((w >> 3) & 0xF) != 14);  // ADD or MOV into the PC
        return b;
    }
    if ((w >> 28) == 0xF) return b;
    uint32_t rd = (w >> 12) & 0xF, rn = (w >> 16) & 0xF;
    if ((w & 0x0F000000) == 0x0B000000)
        b.kind = Kind::Call;  // BL
    else if ((w & 0x0FFFFFF0) == 0x012FFF10)
        indirect((w & 0xF) != 14);  // BX
    else if ((w & 0x0E108000) == 0x08108000)
        indirect(false);  // LDM with the PC
    else if ((w & 0x0C100000) == 0x04100000 && rd == 15)
        indirect(rn != 13);  // LDR into the PC: from the stack a return, else a jump or a call
    else if ((w & 0x0C000000) == 0 && rd == 15 && ((w >> 21) & 0xC) != 8) {
        // A data-processing instruction into the PC (not a compare): from LR a return.
        bool is_mov = ((w >> 21) & 0xF) == 0xD;
        // MOV PC, LR (0xE1A0F00E) has its source in the low four bits, SUBS PC, LR, #4
        // (0xE25EF004) in Rn; both give 14.
        uint32_t source = is_mov ? (w & 0xF) : rn;
        indirect(source != 14);
    }
    return b;
}

uint32_t Profile::child(uint32_t node, int32_t function) {
    // Node 3 with function 5 makes the key 0x300000005. A path seen before finds its old node, so
    // the tree grows with distinct paths, not with calls.
    uint64_t key = (uint64_t(node) << 32) | static_cast<uint32_t>(function);
    auto it = children_.find(key);
    if (it != children_.end()) return it->second;
    auto n = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back({node, function});
    children_.emplace(key, n);
    return n;
}

void Profile::push(int32_t function, uint32_t ret, bool exception) {
    if (frames_.size() >= kMaxDepth) return enter(function);
    uint32_t parent = frames_.empty() ? 0 : frames_.back().node;
    frames_.push_back({child(parent, function), function, ret, exception});
    ++calls_[static_cast<size_t>(function)];
}

void Profile::enter(int32_t function) {
    // An exception frame must stay, as its ret is how the handler's return is recognized, so code
    // entered above it gets its own frame.
    if (frames_.empty() || frames_.back().exception) return push(function, kNoReturn);
    Frame& top = frames_.back();
    if (top.function == function) return;
    uint32_t parent = nodes_[top.node].parent;
    // The old return address is kept: if A calls B and B branches to C, C becomes a child of A and
    // its return still finds A's call site.
    top = {child(parent, function), function, top.ret, false};
    ++calls_[static_cast<size_t>(function)];
}

// The code went on at `address`, in `function`, after the last block.
void Profile::go_to(uint32_t address, int32_t function, bool entry) {
    switch (pending_) {
        case Kind::Plain: return enter(function);
        case Kind::Call:
            // A conditional BL that was not taken goes on at the fallthrough and stays in its
            // function.
            if (address != pending_fallthrough_) return push(function, pending_fallthrough_);
            return enter(function);
        case Kind::Indirect: break;
    }
    // Searches from the innermost frame, so recursion unwinds one level at a time. Frames above
    // the match go too: with f returning to 0x8010 and g above f, a jump to 0x8010 removes both
    // and uncovers f's caller.
    for (size_t k = frames_.size(); k-- > 0;)
        if (frames_[k].ret == address) {
            frames_.resize(k);
            return enter(function);
        }
    if (pending_lr_call_ && address != pending_fallthrough_) return push(function, pending_fallthrough_);
    // Jumps to a function's entry, within the top function or with no ordinary frame on top are
    // expected; what remains lands midway in another function. The stack is handled alike in both
    // cases.
    bool jump = entry || frames_.empty() || frames_.back().exception || frames_.back().function == function;
    if (!jump) ++unmatched_;
    enter(function);
}

void Profile::executed(uint32_t address, bool thumb, uint32_t instructions, uint64_t times) {
    Block& b = blocks_.find(block_key(address, thumb, instructions), [this](uint64_t key) { return describe(key); });
    // Settles the previous block's exit before this one is charged, and leaves at least one frame,
    // which frames_.back() below relies on. It runs once whatever `times` is, so repeats add
    // cycles but no calls.
    go_to(address, b.function, b.entry);
    uint64_t cycles = uint64_t(instructions) * times * cpu_.cycles_per_instruction();
    cycles_ += cycles;
    nodes_[frames_.back().node].self += cycles;
    b.times += times;
    pending_ = b.kind;
    pending_fallthrough_ = b.fallthrough;
    // LR has to be read now, since later code may change it. Bit 0, the Thumb flag of a return
    // address, is cleared for the comparison.
    pending_lr_call_ = b.lr_call && (cpu_.reg(14) & ~1u) == b.fallthrough;
}

void Profile::exception(Exception e, uint32_t lr) {
    if (e == Exception::Reset) {
        frames_.clear();
        pending_ = Kind::Plain;
        return;
    }
    // The interrupted code would have gone on where the handler returns to.
    uint32_t resume = resume_address(e, lr);
    // Must come before the push: when an IRQ strikes right after a BL to f, f is pushed here and
    // "[irq]" goes on top of f, not of its caller.
    go_to(resume, function_at(resume), info_.is_entry(resume));
    push(unknown_ + exception_index(e), resume, true);
    // The jump to the vector is not the interrupted block's exit, so the handler's first block is
    // simply entered above the exception frame.
    pending_ = Kind::Plain;
}

std::vector<Profile::Function> Profile::functions() const {
    std::vector<Function> out(names_.size());
    for (size_t f = 0; f < names_.size(); ++f) out[f] = {names_[f], calls_[f], 0, 0, static_cast<int32_t>(f)};
    std::vector<int32_t> seen;
    for (const Node& n : nodes_) {
        if (n.function < 0 || n.self == 0) continue;
        out[static_cast<size_t>(n.function)].exclusive += n.self;
        // Inclusive: once for each function on the stack, however often it recurs.
        seen.clear();
        // For the stack main;f;f with 10 cycles in the inner f, f and main each gain 10 inclusive.
        for (const Node* p = &n; p->function >= 0; p = &nodes_[p->parent])
            if (std::find(seen.begin(), seen.end(), p->function) == seen.end()) {
                seen.push_back(p->function);
                out[static_cast<size_t>(p->function)].inclusive += n.self;
            }
    }
    std::erase_if(out, [](const Function& f) { return f.inclusive == 0 && f.calls == 0; });
    std::stable_sort(out.begin(), out.end(), [](const Function& a, const Function& b) {
        return a.exclusive != b.exclusive ? a.exclusive > b.exclusive : a.inclusive > b.inclusive;
    });
    return out;
}

std::map<std::string, uint64_t> Profile::folded() const {
    std::map<std::string, uint64_t> out;
    std::vector<int32_t> path;
    for (const Node& n : nodes_) {
        if (n.function < 0 || n.self == 0) continue;
        path.clear();
        for (const Node* p = &n; p->function >= 0; p = &nodes_[p->parent]) path.push_back(p->function);
        std::string stack;
        for (size_t i = path.size(); i-- > 0;) {
            stack += name(path[i]);
            if (i) stack += ';';
        }
        // Adds, since different functions can share a demangled name and so give the same text.
        out[stack] += n.self;
    }
    return out;
}

std::string Profile::report() const {
    std::vector<Function> fs = functions();
    char line[512];
    std::snprintf(line, sizeof line, "%llu cycles (%.6f s), %llu returns that match no call\n\n",
                  static_cast<unsigned long long>(cycles_), to_seconds(cycles_),
                  static_cast<unsigned long long>(unmatched_));
    std::string out = line;
    std::snprintf(line, sizeof line, "%14s %7s %14s %7s %10s %12s  %s\n", "exclusive", "share", "inclusive", "share",
                  "calls", "cycles/call", "function");
    out += line;
    for (const Function& f : fs) {
        std::snprintf(line, sizeof line, "%14llu %7s %14llu %7s %10llu %12llu  %s\n",
                      static_cast<unsigned long long>(f.exclusive), percent(f.exclusive, cycles_).c_str(),
                      static_cast<unsigned long long>(f.inclusive), percent(f.inclusive, cycles_).c_str(),
                      static_cast<unsigned long long>(f.calls),
                      static_cast<unsigned long long>(f.calls ? f.inclusive / f.calls : 0), f.name.c_str());
        out += line;
    }
    if (!info_.has_lines()) return out;

    // Cycles by function and line, instruction by instruction.
    std::map<int32_t, std::map<std::pair<uint32_t, uint32_t>, uint64_t>> lines;
    unsigned cpi = cpu_.cycles_per_instruction();
    for (const auto& [key, b] : blocks_.entries())
        for_each_instruction(key, [&, &b = b](uint32_t a) {
            DebugInfo::Line l;
            // Looked up by instruction, not by block, so a block that runs on into the next
            // function is split between the two. A block run 100 times at 1 cycle per instruction
            // adds 100 for each of its instructions.
            int32_t f = function_at(a);
            if (f != unknown_ && info_.line_at(a, l)) lines[f][{l.file, l.line}] += b.times * cpi;
        });
    constexpr size_t kHottest = 10;
    out += "\nlines of the hottest functions\n";
    size_t shown = 0;
    for (const Function& f : fs) {
        if (shown == kHottest) break;
        auto it = lines.find(f.id);
        // Functions without line information use up none of the ten places.
        if (it == lines.end()) continue;
        ++shown;
        out += "\n" + f.name + "\n";
        for (const auto& [where, cycles] : it->second) {
            std::snprintf(line, sizeof line, "%14llu %7s  %s:%u\n", static_cast<unsigned long long>(cycles),
                          percent(cycles, cycles_).c_str(), info_.files()[where.first].c_str(), where.second);
            out += line;
        }
    }
    return out;
}

void Profile::write(const std::string& path) const {
    auto save = [](const std::string& file, const std::string& text) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (out) out << text;
        // The flush brings buffered text out here, so a failing write throws instead of passing
        // unnoticed in the destructor.
        if (!out || !out.flush()) throw UserError("profile: cannot write " + file + ": " + std::strerror(errno));
    };
    save(path, report());
    std::string folded_text;
    for (const auto& [stack, cycles] : folded()) folded_text += stack + " " + std::to_string(cycles) + "\n";
    save(path + ".folded", folded_text);
}

}  // namespace vboard
