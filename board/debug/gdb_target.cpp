/*
 * Lets a debugger hold, run, inspect and rewind the board. The board asks may_run() before it runs
 * on and reports CPU stops through stopped(); the debugger's requests arrive from inside poll_,
 * which may_run() calls, and act mainly by changing halted_. A stop is kept in pending_ until
 * take_stop() hands it over. points_ lists every breakpoint and watchpoint: the CPU checks
 * breakpoints and memory watches, while the bus observer set up in the constructor checks device
 * watches. During a reverse run replaying_ is set, and the same two callbacks then collect hits
 * instead of halting.
 */
#include "gdb_target.h"

#include "block_names.h"
#include "gdb_packet.h"
#include "profile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace vboard::gdb {
namespace {

// While running, the debugger is looked at every so many runs of the CPU or
// this much virtual time, whichever comes first: often enough for Ctrl-C.
constexpr unsigned kRunsPerPoll = 256;
// One millisecond of virtual time, in master clock cycles.
constexpr Cycles kPollEvery = kMclkHz / 1000;
constexpr int kHaltedWaitMs = 100;
constexpr uint32_t kMaxTransfer = 0x10000;

bool is_watch(Target::PointType t) { return t != Target::PointType::Software && t != Target::PointType::Hardware; }

// Both callers test is_watch() first, so the default case stands for WriteWatch alone.
CpuDebug::Watch cpu_watch(Target::PointType t) {
    switch (t) {
        case Target::PointType::ReadWatch: return CpuDebug::Watch::Read;
        case Target::PointType::AccessWatch: return CpuDebug::Watch::Access;
        default: return CpuDebug::Watch::Write;
    }
}

// A breakpoint type gives false for reads and writes alike, so only watchpoints ever match.
bool sees(Target::PointType t, bool write) {
    return t == Target::PointType::AccessWatch ||
           (write ? t == Target::PointType::WriteWatch : t == Target::PointType::ReadWatch);
}

std::string names_of(uint32_t bits) { return InterruptController::source_names(bits, " "); }

}  // namespace

Target::Target(Board& board, const History::Settings& history)
    : board_(board), cpu_(board.cpu()), history_(board, history) {
    board_.attach_debugger(this);
    // The lambda holds `this`, so the destructor has to drop the observer before the object goes.
    observer_ = board_.bus().observe([this](const Bus::Access& a) {
        // This runs on every bus access, so the cached flag spares the walk through points_ when
        // no device is watched. Accesses made while the CPU is not running, such as the debugger's
        // own, are not hits.
        if (!device_watches_ || !cpu_.running()) return;
        // Two half-open ranges overlap when each starts before the other ends: a watch on 4 bytes
        // at 0x100 sees a 2-byte access at 0x102, as 0x102 < 0x104 and 0x100 < 0x104. The hit
        // carries the watchpoint's own address, not the access's, so that stop_for() finds the
        // point again even when the access began below it.
        for (const Point& p : points_)
            if (is_watch(p.type) && on_device(p) && sees(p.type, a.write) && a.address < p.address + p.length &&
                p.address < a.address + a.size) {
                cpu_.watch_hit(p.address, a.write);
                return;
            }
    });
}

Target::~Target() {
    // The points go first, while the observer and the board's link to this object still stand, so
    // no breakpoint of a departed debugger stays in the CPU.
    detach();
    board_.bus().drop_observer(observer_);
    board_.attach_debugger(nullptr);
}

void Target::set_poll(std::function<void(int)> poll, bool blocking) {
    poll_ = std::move(poll);
    blocking_ = blocking;
}

// Called between runs; false keeps the CPU where it is. A replay is let through before anything
// else, because halted_ may still be set from the stop the debugger was looking at.
bool Target::may_run() {
    if (replaying_) {
        // A step over a breakpoint that ended in an exception is done too.
        if (stepping_over_ && board_.cpu().instructions() > step_from_) replayed_stop(Cpu::Exit::Step);
        return true;
    }
    // Ahead of the poll, so that when a packet asks for a reverse run the history has already
    // dropped a past that a snapshot loaded from outside made void.
    history_.tick();
    // The debugger waits for the monitor command's reply: nothing to poll.
    if (in_command_) return !halted_;
    // A step that ended in an exception (a SWI, an abort) stops at its vector.
    if (stepping_ && cpu_.instructions() > step_from_) stopped(Cpu::Exit::Step);
    // A halted target polls on every call; a running one after 256 runs or a millisecond of
    // virtual time. poll_ may change halted_, which is why it is read again below.
    if (poll_ && (halted_ || ++runs_since_poll_ >= kRunsPerPoll || board_.now() - last_poll_ >= kPollEvery)) {
        runs_since_poll_ = 0;
        last_poll_ = board_.now();
        poll_(0);
        // A blocking target stays here until a packet resumes it, waking every 100 ms so that
        // between_runs() still gets its turn. A target that does not block returns false instead,
        // and its caller comes back.
        while (halted_ && blocking_) {
            poll_(kHaltedWaitMs);
            board_.between_runs();
        }
    }
    return !halted_;
}

// Any cause but a watchpoint gives the default stop, a SIGTRAP with no watch. For a watchpoint,
// the first point that covers the hit is named by its start: a hit at 0x1006 on 8 bytes at 0x1000
// gives 6 < 8 and reports 0x1000.
Target::Stop Target::stop_for(Cpu::Exit why) const {
    Stop stop;
    if (why == Cpu::Exit::Watchpoint) {
        CpuDebug::WatchHit hit = cpu_.last_watch_hit();
        for (const Point& p : points_)
            if (is_watch(p.type) && sees(p.type, hit.write) && hit.address >= p.address &&
                hit.address - p.address < p.length) {
                stop.watch = p.type;
                stop.watch_address = p.address;
                break;
            }
    }
    return stop;
}

void Target::stopped(Cpu::Exit why) {
    if (replaying_) return replayed_stop(why);
    Stop stop = stop_for(why);
    come_to_halt();
    last_stop_ = stop;
    // A stop inside a monitor command is told in its reply.
    if (!in_command_) pending_ = stop;
}

// Without `report`, pending_ is left as it was; only last_stop_ tells of the halt.
void Target::halt(int signal, bool report) {
    come_to_halt();
    last_stop_ = Stop{signal, std::nullopt, 0};
    if (report) pending_ = last_stop_;
}

// Halted, the CPU is no longer stepped one instruction at a time.
void Target::come_to_halt() {
    if (stepping_) {
        stepping_ = false;
        cpu_.set_single_step(false);
    }
    halted_ = true;
}

void Target::resume(bool step) {
    // A stop nobody fetched must not be taken for the answer to this resume.
    pending_.reset();
    halted_ = false;
    stepping_ = step;
    // may_run() compares the count with this to notice a step that ended in an exception and so
    // gave no Step exit.
    step_from_ = cpu_.instructions();
    cpu_.set_single_step(step);
}

// A replay notes each hit and runs on, over a breakpoint as GDB steps over
// one: without it for one instruction.
void Target::replayed_stop(Cpu::Exit why) {
    Cpu& cpu = board_.cpu();
    if (why == Cpu::Exit::Breakpoint || why == Cpu::Exit::Watchpoint) hits_.push_back({cpu.instructions(), stop_for(why)});
    // Comes before a new step-over begins: if the instruction after one breakpoint has a
    // breakpoint as well, overwriting stepping_over_ first would lose the address of the one still
    // to be put back.
    if (stepping_over_ && (why == Cpu::Exit::Step || cpu.instructions() > step_from_)) end_step_over();
    if (why == Cpu::Exit::Breakpoint) {
        stepping_over_ = cpu.pc();
        // With the breakpoint in place the replay would meet it again at the same instruction and
        // get no further. end_step_over() puts it back.
        cpu.remove_breakpoint(cpu.pc());
        step_from_ = cpu.instructions();
        cpu.set_single_step(true);
    }
}

// Does nothing when no step-over is under way, so it can be called at every point where a replay
// ends or starts afresh.
void Target::end_step_over() {
    if (!stepping_over_) return;
    board_.cpu().set_single_step(false);
    board_.cpu().add_breakpoint(*stepping_over_);
    stepping_over_.reset();
}

void Target::reverse(bool step) {
    pending_.reset();
    uint64_t now = board_.cpu().instructions();
    Stop stop;
    replaying_ = true;
    // Past this test `now` is above the oldest snapshot's count, so now - 1 cannot wrap below zero
    // and latest_at(now - 1) has a snapshot to give.
    if (history_.snapshots() == 0 || now <= history_.snapshot_count(0)) {
        stop.history_begins = true;
    } else if (step) {
        // One instruction back is reached by going forward: the nearest snapshot at or before now
        // - 1 is loaded and run on to that count.
        history_.go_to(now - 1);
    } else {
        stop = reverse_continue();
    }
    replaying_ = false;
    end_step_over();
    halted_ = true;
    last_stop_ = stop;
    pending_ = stop;
}

// The segments between snapshots, newest first, each run again to find its
// hits: the last one before now is where the run stops. A breakpoint's hit
// is before its instruction; a watchpoint's after the access, so one that
// came at the instruction just run counts too (GDB then steps back over it).
Target::Stop Target::reverse_continue() {
    uint64_t now = board_.cpu().instructions();
    // With snapshots at 0, 1000 and 2000 and now at 2500, the segments tried are 2000 to 2500,
    // 1000 to 2000, then 0 to 1000. Searching from now - 1 keeps a snapshot taken exactly at `now`
    // from giving an empty first segment.
    for (size_t i = history_.latest_at(now - 1).value() + 1; i-- > 0;) {
        uint64_t from = history_.snapshot_count(i);
        uint64_t to = i + 1 < history_.snapshots() ? std::min(now, history_.snapshot_count(i + 1)) : now;
        hits_.clear();
        end_step_over();
        history_.load(i);
        history_.run_to(to);
        // A copy rather than a reference, since the second run below adds to hits_ again.
        std::optional<Hit> last;
        for (const Hit& h : hits_)
            if (h.count >= from && (h.stop.watch ? h.count <= now : h.count < now)) last = h;
        // The board has run on to the segment's end, so the segment is loaded once more and run
        // only as far as the hit. With hits at 1200 and 1700 it ends at 1700.
        if (last) {
            end_step_over();
            history_.load(i);
            history_.run_to(last->count);
            return last->stop;
        }
    }
    // No segment held a hit: the board is left at the oldest snapshot and the stop says that
    // history begins there.
    end_step_over();
    history_.load(0);
    Stop begin;
    begin.history_begins = true;
    return begin;
}

// Hands each stop over once; a second call gives none until another stop comes.
std::optional<Target::Stop> Target::take_stop() {
    std::optional<Stop> s = pending_;
    pending_.reset();
    return s;
}

uint32_t Target::reg(int n) const { return n == 16 ? cpu_.cpsr() : cpu_.reg(n); }

bool Target::set_reg(int n, uint32_t value) {
    if (n < 0 || n >= kRegisters) return false;
    if (n == 16)
        cpu_.set_cpsr(value);
    else
        cpu_.set_reg(n, value);
    return true;
}

// Goes byte by byte, so one range may cross between memory and devices. On false, `bytes` may hold
// the part read so far and must not be used.
bool Target::read_memory(uint32_t address, uint32_t length, std::string& bytes) {
    if (length > kMaxTransfer) return false;
    bytes.clear();
    // A device register is read once for all its bytes: with read effects on,
    // each read would take another character from a receive register.
    std::optional<uint32_t> word;
    uint32_t word_at = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t a = address + i;
        // The range may not wrap: 4 bytes at 0xFFFFFFFE fail at the third, whose address comes out
        // as 0.
        if (a < address) return false;
        if (board_.is_memory(a, 1)) {
            bytes += static_cast<char>(board_.read8(a));
            continue;
        }
        // Testing `word` itself matters for the first device byte, as word_at starts at 0 and
        // would otherwise match a register at address 0.
        if (!word || word_at != (a & ~3u)) {
            word_at = a & ~3u;
            word = board_.bus().peek(word_at, read_effects_);
            if (!word) return false;
        }
        // The lowest address takes the lowest byte: from 0x44332211, an address ending in 2 shifts
        // by 16 and gives 0x33.
        bytes += static_cast<char>(*word >> (8 * (a & 3)));
    }
    return true;
}

bool Target::write_memory(uint32_t address, const std::string& bytes) {
    auto n = static_cast<uint32_t>(bytes.size());
    if (n == 0) return true;
    if (n > kMaxTransfer || address + n < address) return false;
    // Asked before is_memory(), so a write to ROM is refused whatever that says of it.
    if (in_region(address, n, kRomBase, kRomSize)) return false;
    if (board_.is_memory(address, n)) {
        for (uint32_t i = 0; i < n; ++i) board_.write8(address + i, static_cast<uint8_t>(bytes[i]));
        return true;
    }
    // A device register: written as the CPU would, a word at a time if it can.
    for (uint32_t i = 0; i < n; ++i)
        if (!board_.bus().find(address + i)) return false;
    // An aligned 4-byte write reaches the register as one 32-bit access; other sizes and
    // alignments go as single bytes. Every address was looked up beforehand, so a refusal comes
    // before the first byte is written.
    if (n == 4 && !(address & 3)) {
        board_.write32(address, word_le(bytes));
    } else {
        for (uint32_t i = 0; i < n; ++i) board_.write8(address + i, static_cast<uint8_t>(bytes[i]));
    }
    return true;
}

bool Target::on_device(const Point& p) const { return !board_.is_memory(p.address, p.length); }

// To be called after each change to the watchpoints in points_, as both the observer and the CPU
// go by this flag rather than the list.
void Target::update_device_watch() {
    device_watches_ = std::any_of(points_.begin(), points_.end(),
                                  [this](const Point& p) { return is_watch(p.type) && on_device(p); });
    cpu_.watch_devices(device_watches_);
}

bool Target::insert_point(PointType type, uint32_t address, uint32_t length) {
    if (is_watch(type)) {
        // Empty, oversized and wrapping ranges are refused here, so the overlap test in the
        // observer can add address and length without overflow.
        if (length == 0 || length > kMaxTransfer || address + length < address) return false;
        Point p{type, address, length};
        if (!on_device(p)) {
            // A memory watch is handed to the CPU. A device watch needs only its entry in points_,
            // provided the bus knows its first address.
            cpu_.add_memory_watch(address, length, cpu_watch(type));
        } else if (!board_.bus().find(address)) {
            return false;
        }
        points_.push_back(p);
        update_device_watch();
        return true;
    }
    points_.push_back({type, address, length});
    cpu_.add_breakpoint(address);
    return true;
}

// False when no such point was inserted. The length counts only for watchpoints; a breakpoint is
// matched by type and address.
bool Target::remove_point(PointType type, uint32_t address, uint32_t length) {
    auto it = std::find_if(points_.begin(), points_.end(), [&](const Point& p) {
        return p.type == type && p.address == address && (!is_watch(type) || p.length == length);
    });
    if (it == points_.end()) return false;
    Point p = *it;
    points_.erase(it);
    if (is_watch(type)) {
        if (!on_device(p)) cpu_.remove_memory_watch(address, length, cpu_watch(type));
        update_device_watch();
        return true;
    }
    // A Software and a Hardware point at one address share a single CPU breakpoint, which stays
    // until the last of them is removed.
    bool still = std::any_of(points_.begin(), points_.end(),
                             [&](const Point& q) { return !is_watch(q.type) && q.address == address; });
    if (!still) cpu_.remove_breakpoint(address);
    return true;
}

void Target::detach() {
    while (!points_.empty()) {
        Point p = points_.back();
        remove_point(p.type, p.address, p.length);
    }
    // Also drops a stop not yet fetched and ends single stepping, so the board runs freely
    // afterwards.
    resume(false);
}

void Target::kill() {
    detach();
    if (kill_) kill_();
}

std::string Target::block_registers(const std::string& name) {
    const Bus::Range* r = find_block(board_.bus(), name);
    if (!r) return "error: no block '" + name + "'; the blocks are:" + block_list(board_.bus()) + "\n";
    std::ostringstream out;
    out << r->device->name() << " at " << hex32(r->base) << ":\n";
    if (r->device->registers().empty()) out << "  (no register names)\n";
    for (const Register& reg : r->device->registers()) {
        char line[80];
        // Without read effects, a register that a read would change gives no value, and its line
        // says so instead.
        std::optional<uint32_t> v = board_.bus().peek(r->base + reg.offset, read_effects_);
        std::snprintf(line, sizeof line, "  %-10s %s  %s\n", reg.name, hex32(r->base + reg.offset).c_str(),
                      v ? hex32(*v).c_str() : "(reading it would change it)");
        out << line;
    }
    return out.str();
}

std::string Target::interrupts() {
    InterruptController& intc = board_.intc();
    uint32_t mask = intc.mask();
    std::string out = "pending:    " + names_of(intc.pending()) + "\n";
    // Inverting the mask also sets the bits above the last source, so the result is cut to the low
    // kSources bits before it is named.
    out += "unmasked:   " + names_of(~mask & ((1u << InterruptController::kSources) - 1)) + "\n";
    out += std::string("global mask (INTMSK bit 26): ") + (intc.globally_masked() ? "set, all masked" : "clear") + "\n";
    out += "in service: " + names_of(intc.in_service()) + "\n";
    out += std::string("IRQ line ") + (intc.irq_asserted() ? "asserted" : "low") + ", CPSR I " +
           (cpu_.cpsr() & kCpsrI ? "set" : "clear") + "\n";
    return out;
}

std::string Target::banked() {
    CpuDebug& cpu = cpu_;
    // The modes are visited by really switching the CPU into them, so every path out of the loop
    // must reach the set_cpsr(saved) at the end.
    uint32_t saved = cpu.cpsr();
    struct M {
        const char* name;
        Mode mode;
    };
    static constexpr M kModes[] = {{"usr/sys", Mode::System}, {"fiq", Mode::Fiq},   {"irq", Mode::Irq},
                                   {"svc", Mode::Svc},        {"abt", Mode::Abort}, {"und", Mode::Undef}};
    std::string out;
    for (const M& m : kModes) {
        // Switching the mode re-banks the registers; the CPSR is put back after.
        cpu.set_cpsr(with_mode(saved, m.mode));
        char line[120];
        std::snprintf(line, sizeof line, "%-8s sp %s  lr %s", m.name, hex32(cpu.reg(13)).c_str(),
                      hex32(cpu.reg(14)).c_str());
        out += line;
        // System mode has no SPSR to show. FIQ alone has its own r8 to r12, hence the extra
        // registers below.
        if (m.mode != Mode::System) out += "  spsr " + hex32(cpu.spsr());
        if (m.mode == Mode::Fiq)
            for (int r = 8; r <= 12; ++r) out += "  r" + std::to_string(r) + " " + hex32(cpu.reg(r));
        out += "\n";
    }
    cpu.set_cpsr(saved);
    return out;
}

std::string Target::profile(const std::vector<std::string>& words) {
    std::string what = words.size() > 1 ? lower_case(words[1]) : "";
    // words[0] is "profile" itself, so a start takes exactly two words and a stop two or three,
    // the third being the file name with its case kept.
    if (what == "start" && words.size() == 2) {
        if (profile_) return "error: a profile is already running (monitor profile stop ends it)\n";
        try {
            // If the image's debug information cannot be read, the exception comes before the
            // assignment and profile_ stays empty, so a later start is still possible.
            profile_ = std::make_unique<Profile>(board_, DebugInfo::read(board_.image().path));
        } catch (const UserError& e) {
            return std::string("error: ") + e.what() + "\n";
        }
        return "profiling from " + std::to_string(board_.now()) + " MCLK cycles\n";
    }
    if (what == "stop" && words.size() <= 3) {
        if (!profile_) return "error: no profile is running (monitor profile start begins one)\n";
        std::string out;
        try {
            // A file that cannot be written keeps the profile running.
            if (words.size() == 2) {
                out = profile_->report();
            } else {
                profile_->write(words[2]);
                out = "profile written to " + words[2] + " and " + words[2] + ".folded\n";
            }
        } catch (const UserError& e) {
            return std::string("error: ") + e.what() + "\n";
        }
        profile_.reset();
        return out;
    }
    return "error: usage: monitor profile start, monitor profile stop [FILE]\n";
}

std::string Target::monitor(const std::string& command) {
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    // An empty command becomes help, so words[0] exists wherever it is used further down.
    std::string verb = words.empty() ? "help" : lower_case(words[0]);
    if (verb == "help")
        return "monitor commands:\n"
               "  time               the virtual time\n"
               "  regs BLOCK         a block's registers by name (regs uart0, regs intc)\n"
               "  irq                pending, unmasked and in-service interrupts\n"
               "  banked             SP, LR and SPSR of every processor mode\n"
               "  reset              reset the chip; the CPU waits at the reset vector\n"
               "  read-effects on|off  let reads of registers that a read changes through\n"
               "  profile start|stop [FILE]  profile the image from now; at the stop, show it or write it to FILE\n" +
               more_help();
    if (verb == "time") {
        char line[96];
        std::snprintf(line, sizeof line, "%.6f s (%llu MCLK cycles)\n", to_seconds(board_.now()),
                      static_cast<unsigned long long>(board_.now()));
        return line;
    }
    if (verb == "regs") {
        if (words.size() != 2) return "error: usage: monitor regs BLOCK\n";
        return block_registers(words[1]);
    }
    if (verb == "profile") return profile(words);
    if (verb == "irq") return interrupts();
    if (verb == "banked") return banked();
    if (verb == "reset") {
        board_.reset();
        // No stop reply is asked for, since the debugger is waiting for this command's output and
        // not for a stop.
        halt(kSigTrap, false);
        return "chip reset; the CPU is at the reset vector (flushregs shows its registers)\n";
    }
    if (verb == "read-effects") {
        if (words.size() != 2 || (words[1] != "on" && words[1] != "off"))
            return "error: usage: monitor read-effects on|off\n";
        read_effects_ = words[1] == "on";
        return std::string("reads of registers that a read changes are ") +
               (read_effects_ ? "let through" : "refused") + "\n";
    }
    // Reached only after the monitor's own verbs, which therefore win over a front-end command of
    // the same name. The verb is compared in lower case, but the line is handed on as typed.
    if (more_commands_ && std::find(more_words_.begin(), more_words_.end(), verb) != more_words_.end())
        return run_command(command);
    return "error: unknown monitor command '" + words[0] + "' (monitor help lists them)\n";
}

std::string Target::more_help() const {
    if (!more_commands_) return "";
    std::string out = "and the script language's commands, which run the board as in a script:\n ";
    for (const std::string& w : more_words_) out += " " + w;
    return out + "\n";
}

std::string Target::run_command(const std::string& line) {
    Cycles before = board_.now();
    in_command_ = true;
    // Opens may_run() for as long as the command lasts. If halted_ is set again on return, a stop
    // came meanwhile and last_stop_ describes it.
    halted_ = false;
    std::string out;
    try {
        out = more_commands_(line);
    } catch (const UserError& e) {
        out = std::string("error: ") + e.what() + "\n";
    }
    in_command_ = false;
    if (halted_)
        out += std::string("stopped by a ") + (last_stop_.watch ? "watchpoint" : "breakpoint") + " at " +
               hex32(cpu_.pc()) + "\n";
    // The board is held again however the command ended, as it was when the debugger sent it.
    halted_ = true;
    // GDB keeps the registers it read before.
    if (board_.now() != before) out += "(maintenance flush register-cache shows the registers as they are now)\n";
    return out;
}

}  // namespace vboard::gdb
