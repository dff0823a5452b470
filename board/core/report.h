// Messages of the board itself (never the console's): guest errors, features
// that are not modelled and, in strict mode, hardware rules that the firmware
// broke. Each names the virtual time and the PC of the access.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vboard {

class Clock;

class Reporter {
public:
    enum class Kind { Info, GuestError, Unimplemented, HardwareRule };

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

    unsigned count(Kind k) const { return counts_[static_cast<int>(k)]; }

private:
    void emit(Kind kind, const std::string& what);

    const Clock& clock_;
    bool strict_ = false;
    std::function<uint32_t()> pc_;
    std::function<void(const std::string&)> sink_;
    unsigned counts_[4] = {};
};

std::string hex32(uint32_t v);

}  // namespace vboard
