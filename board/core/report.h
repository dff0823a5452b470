// Messages of the board itself (never the console's): guest errors, features
// that are not modelled and, in strict mode, hardware rules that the firmware
// broke. Each names the virtual time and the PC of the access.
//
// A report repeated with the same kind and text (a fault that faults again,
// a polling loop on a missing register) is printed in full only for the first
// kShownInFull times; the rest are counted, and one line gives their number
// every kSummaryEvery of virtual time while they go on, and once they stop.
// They have stopped when kSummaryEvery passes without one; that is seen at
// the next report of any kind, or at flush(). All of it follows the virtual
// clock, so a run prints the same lines every time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clock.h"

namespace vboard {

class Reporter : public Stateful {
public:
    enum class Kind { Info, GuestError, Unimplemented, HardwareRule };

    static constexpr unsigned kShownInFull = 3;
    static constexpr Cycles kSummaryEvery = kMclkHz;  // 1 s
    // Repeated reports followed at once; beyond that the one reported least
    // recently is summed up and forgotten.
    static constexpr size_t kTracked = 32;

    explicit Reporter(const Clock& clock) : clock_(clock) {}

    void set_strict(bool on) { strict_ = on; }
    bool strict() const { return strict_; }
    void set_pc_source(std::function<uint32_t()> pc) { pc_ = std::move(pc); }
    // Where the lines go; standard error unless a front end or a test redirects them.
    void set_sink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }

    void info(const std::string& what) { emit(Kind::Info, what); }
    void guest_error(const std::string& what) { emit(Kind::GuestError, what); }
    void unimplemented(const std::string& what) { emit(Kind::Unimplemented, what); }
    // Broken hardware rules are reported only in strict mode.
    void hardware_rule(const std::string& what) {
        if (strict_) emit(Kind::HardwareRule, what);
    }

    // A debugger's look at a register is not the firmware's access: while
    // muted, nothing is reported.
    void set_muted(bool on) { muted_ = on; }

    // Every report made, printed in full or counted in a summary.
    uint64_t count(Kind k) const { return counts_[static_cast<int>(k)]; }
    uint64_t total() const { return counts_[0] + counts_[1] + counts_[2] + counts_[3]; }

    // Prints the count of every repeat not yet summed up: at the end of a run.
    void flush();

    // The counts and the repeats being followed, so that a run loaded from a
    // snapshot sums up and shows in full what the uninterrupted run does.
    // Strict mode is the board's setting; muting lasts one debugger look.
    void state(StateArchive& archive) override;

private:
    struct Repeat {
        Kind kind;
        std::string what;
        unsigned shown = 0;  // printed in full
        uint64_t held = 0;   // counted since the last line about it
        Cycles first_held = 0;
        Cycles last = 0;     // the latest report of it
        uint64_t order = 0;  // when it was last reported, in reports
    };

    void emit(Kind kind, const std::string& what);
    void print(Kind kind, const std::string& text, bool with_pc);
    void summarise(Repeat& r);

    const Clock& clock_;
    bool strict_ = false;
    bool muted_ = false;
    std::function<uint32_t()> pc_;
    std::function<void(const std::string&)> sink_;
    uint64_t counts_[4] = {};
    std::vector<Repeat> repeats_;
    uint64_t reports_ = 0;
};

std::string hex32(uint32_t v);
std::string hex8(uint8_t v);

}  // namespace vboard
