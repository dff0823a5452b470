// S3C44B0X interrupt controller (0x01E00000): 26 sources, INTPND, INTMSK with
// the global mask bit 26, INTMOD (IRQ or FIQ), the in-service registers I_ISPR
// and F_ISPR cleared through I_ISPC and F_ISPC, vectored and non-vectored IRQ.
//
// INTPND latches every request: a one-off request (an edge, a timer reaching
// zero) and a level request alike stay pending until I_ISPC or F_ISPC clears
// them, and clearing a source whose level request is still held leaves it
// pending. INTPND is read only; I_CSLV and I_CMST read the current slave and
// master priorities, which with fixed priorities are those of I_PSLV and of
// I_PMST bits 7..0.
//
// Not modelled: the programmable master/slave priority logic. Among several
// pending sources the order of the vector table decides (EINT0 highest, ADC
// lowest), which is what the chip makes of the reset values of I_PSLV and
// I_PMST; other values, rotating priorities among them, are stored, read back
// and reported.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "device.h"

namespace vboard {

// Bit numbers of the sources in INTPND, INTMSK, INTMOD and I_ISPC.
enum class Irq : int {
    ADC = 0,
    RTC = 1,
    UTXD1 = 2,
    UTXD0 = 3,
    SIO = 4,
    IIC = 5,
    URXD1 = 6,
    URXD0 = 7,
    TIMER5 = 8,
    TIMER4 = 9,
    TIMER3 = 10,
    TIMER2 = 11,
    TIMER1 = 12,
    TIMER0 = 13,
    UERR01 = 14,
    WDT = 15,
    BDMA1 = 16,
    BDMA0 = 17,
    ZDMA1 = 18,
    ZDMA0 = 19,
    TICK = 20,
    EINT4567 = 21,
    EINT3 = 22,
    EINT2 = 23,
    EINT1 = 24,
    EINT0 = 25,
};

class InterruptController : public RegisterBlock {
public:
    static constexpr uint32_t kBase = 0x01E00000;
    static constexpr uint32_t kSize = 0x40;
    static constexpr int kSources = 26;

    explicit InterruptController(Reporter& reporter);

    const char* name() const override { return "INTC"; }
    void reset() override;
    void state(StateArchive& archive) override;
    // Every register changes only at events or with outside input.
    bool stable_read(uint32_t) const override { return true; }

    // A one-off request (an edge, a timer reaching zero): latched until cleared.
    void request(Irq source);
    // A level request (EINT in a level mode, the EINT4..7 group): pending for
    // as long as it is held, and latched until cleared.
    void set_level(Irq source, bool asserted);

    bool irq_asserted() const;
    bool fiq_asserted() const;
    // Called whenever either output line may have changed.
    void on_lines_changed(std::function<void()> cb) { lines_changed_ = std::move(cb); }
    // Called for every request, and for a level request when it is raised
    // (for traces). Returns the listener's id for drop_request_listener,
    // which whoever listens calls before it goes; not from inside a
    // listener, while they are being called.
    using RequestListener = std::function<void(Irq)>;
    size_t listen_requests(RequestListener listener);
    void drop_request_listener(size_t id);

    // The CPU takes the IRQ: marks the winning source in service and returns
    // the address the CPU's fetch of the IRQ vector goes to (its own vector
    // in vectored mode, 0x18 otherwise).
    uint32_t acknowledge_irq();
    uint32_t acknowledge_fiq();

    // INTPND: what is latched.
    uint32_t pending() const;
    uint32_t mask() const;
    // INTMSK's global bit: every source masked, whatever its own bit says.
    bool globally_masked() const;
    uint32_t in_service() const;

    static uint32_t vector_of(Irq source);
    // The source's name in the chip's manual ("EINT1", "TICK").
    static const char* source_name(Irq source);
    // The names of the sources whose bits are set, highest bit first, with
    // `separator` between them; "none" for none.
    static std::string source_names(uint32_t bits, const char* separator);

private:
    uint32_t on_read(uint32_t offset, uint32_t value) override;
    void on_write(uint32_t offset, uint32_t old, uint32_t value) override;
    uint32_t candidates(bool fiq) const;
    void clear(uint32_t bits);
    void check_priorities();
    void update();
    void requested(Irq source);

    uint32_t levels_ = 0;  // the level requests held
    bool irq_ = false, fiq_ = false;
    std::function<void()> lines_changed_;
    std::vector<RequestListener> request_listeners_;  // a dropped one stays as an empty slot
    int notifying_ = 0;
};

}  // namespace vboard
