/*
 * Turns requests from the chip's interrupt sources into the CPU's IRQ and FIQ lines. Sources latch
 * bits in INTPND through request or set_level, candidates filters them by INTMSK and INTMOD, and
 * update derives both lines from the result. Acknowledging picks the highest-numbered candidate
 * and sets its in-service bit but leaves INTPND alone, so a line stays up until the handler writes
 * I_ISPC or F_ISPC, or masks the source. Code that changes INTPND, INTMSK, INTMOD or INTCON has to
 * end in update, or the CPU keeps seeing the old lines.
 */
#include "interrupt_controller.h"

#include <cassert>

#include "register_field.h"

namespace vboard {
namespace {

constexpr uint32_t kINTCON = 0x00, kINTPND = 0x04, kINTMOD = 0x08, kINTMSK = 0x0C, kI_PSLV = 0x10, kI_PMST = 0x14,
                   kI_CSLV = 0x18, kI_CMST = 0x1C, kI_ISPR = 0x20, kI_ISPC = 0x24, kF_ISPR = 0x38, kF_ISPC = 0x3C;
static_assert(kINTMSK == 0x0C && kI_ISPC == 0x24 && kF_ISPC == 0x3C && kI_CMST == 0x1C);

constexpr Field kSourceBits = bits(InterruptController::kSources - 1, 0);
constexpr Field kGlobalMask = bit(26);
constexpr Field kIntconV = bit(2);  // 0: vectored
constexpr Field kIntconI = bit(1);  // 0: IRQ enabled
constexpr Field kIntconF = bit(0);  // 0: FIQ enabled

// I_PMST: the master unit's and each slave unit's fixed (1) or rotating (0)
// priority, and the master's order of its four slaves, two bits each.
constexpr Field kPmstFixed = bits(12, 8), kPmstOrder = bits(7, 0);
// The settings under which the chip's priority logic gives the vector
// table's order; the model keeps that order whatever they hold.
constexpr uint32_t kPslvInVectorOrder = 0x1B1B1B1B, kPmstInVectorOrder = 0x1F1B;
static_assert(kPmstFixed.get(kPmstInVectorOrder) == 0x1F && kPmstOrder.get(kPmstInVectorOrder) == 0x1B);

// The number of the highest set bit: 0x02000100 has 6 leading zeros, giving 31 - 6 = 25, EINT0.
// Zero must be ruled out first, as __builtin_clz is undefined for it.
int highest(uint32_t bits) { return 31 - __builtin_clz(bits); }

constexpr uint32_t kSourceMask = kSourceBits.mask(), kMaskBits = kSourceBits.mask() | kGlobalMask.mask();
// Pending bits are cleared through I_ISPC/F_ISPC only. With fixed priorities
// the current order (I_CSLV, I_CMST) is the programmed one.
constexpr Register kRegisters[] = {
    {kINTCON, "INTCON", 0x7, 0x7},
    {kINTPND, "INTPND", 0, 0, Access::ReadOnly},
    {kINTMOD, "INTMOD", 0, kSourceMask},
    {kINTMSK, "INTMSK", kMaskBits, kMaskBits},
    {kI_PSLV, "I_PSLV", kPslvInVectorOrder, 0xFFFFFFFF},
    {kI_PMST, "I_PMST", kPmstInVectorOrder, 0xFFFF},
    {kI_CSLV, "I_CSLV", kPslvInVectorOrder, 0, Access::ReadOnly},
    {kI_CMST, "I_CMST", kPmstOrder.get(kPmstInVectorOrder), 0, Access::ReadOnly},
    {kI_ISPR, "I_ISPR", 0, 0, Access::ReadOnly},
    {kI_ISPC, "I_ISPC", 0, kSourceMask, Access::WriteOnly},
    {kF_ISPR, "F_ISPR", 0, 0, Access::ReadOnly},
    {kF_ISPC, "F_ISPC", 0, kSourceMask, Access::WriteOnly},
};

}  // namespace

InterruptController::InterruptController(Reporter& reporter) : RegisterBlock(reporter, kRegisters) { reset(); }

void InterruptController::reset() {
    RegisterBlock::reset();
    // Held levels are forgotten too, so a source still asserted becomes pending again only through
    // another set_level.
    levels_ = 0;
    update();
}

// The output lines follow from the registers; the CPU hears of them as
// after any change.
void InterruptController::state(StateArchive& archive) {
    archive.section(name());
    registers_state(archive);
    archive.io(levels_);
    // irq_ and fiq_ are not archived but derived again from the loaded registers, and the callback
    // runs only if one of them differs from before.
    if (archive.loading()) update();
}

const char* InterruptController::source_name(Irq source) {
    static constexpr const char* kNames[kSources] = {
        "ADC",    "RTC",    "UTXD1",  "UTXD0",    "SIO",    "IIC",    "URXD1", "URXD0", "TIMER5",
        "TIMER4", "TIMER3", "TIMER2", "TIMER1",   "TIMER0", "UERR01", "WDT",   "BDMA1", "BDMA0",
        "ZDMA1",  "ZDMA0",  "TICK",   "EINT4567", "EINT3",  "EINT2",  "EINT1", "EINT0"};
    auto n = static_cast<int>(source);
    return n >= 0 && n < kSources ? kNames[n] : "?";
}

std::string InterruptController::source_names(uint32_t bits, const char* separator) {
    std::string out;
    // Bits above 25 are ignored. With "," as separator, 0x02100000 gives "EINT0,TICK".
    for (int n = kSources - 1; n >= 0; --n)
        if (bits & (1u << n)) out += std::string(out.empty() ? "" : separator) + source_name(Irq(n));
    return out.empty() ? "none" : out;
}

uint32_t InterruptController::vector_of(Irq source) {
    static constexpr uint32_t kVector[kSources] = {
        0xC0,                                // ADC
        0xA0,                                // RTC
        0x94, 0x90,                          // UTXD1, UTXD0
        0x8C, 0x88,                          // SIO, IIC
        0x84, 0x80,                          // URXD1, URXD0
        0x74, 0x70, 0x6C, 0x68, 0x64, 0x60,  // TIMER5..TIMER0
        0x54, 0x50,                          // UERR01, WDT
        0x4C, 0x48, 0x44, 0x40,              // BDMA1, BDMA0, ZDMA1, ZDMA0
        0x34, 0x30,                          // TICK, EINT4/5/6/7
        0x2C, 0x28, 0x24, 0x20,              // EINT3..EINT0
    };
    // Unlike source_name, this has no range check: the source must be one of 0..25.
    return kVector[static_cast<int>(source)];
}

uint32_t InterruptController::on_read(uint32_t offset, uint32_t value) {
    switch (offset) {
        // Reads follow the programmed register directly, so a write to I_PSLV shows here at once.
        case kI_CSLV: return reg(kI_PSLV);
        case kI_CMST: return kPmstOrder.get(reg(kI_PMST));
        default: return value;
    }
}

void InterruptController::on_write(uint32_t offset, uint32_t, uint32_t value) {
    switch (offset) {
        case kI_PSLV:
        case kI_PMST: check_priorities(); break;
        case kI_ISPC:
            // A source whose level is still held stays pending here, while its in-service bit goes
            // regardless.
            clear(value);
            reg(kI_ISPR) &= ~value;
            break;
        case kF_ISPC:
            clear(value);
            reg(kF_ISPR) &= ~value;
            break;
        default: break;
    }
    update();
}

void InterruptController::check_priorities() {
    uint32_t pslv = reg(kI_PSLV), pmst = reg(kI_PMST);
    // I_PMST bits 15..13 are left out of the comparison, so setting them alone reports nothing.
    if (pslv == kPslvInVectorOrder && (pmst & (kPmstFixed.mask() | kPmstOrder.mask())) == kPmstInVectorOrder) return;
    reporter_.unimplemented("INTC: priorities I_PSLV " + hex32(pslv) + ", I_PMST " + hex32(pmst) +
                            ": the model keeps the fixed order of I_PSLV 0x1B1B1B1B, I_PMST 0x1F1B (EINT0 highest, "
                            "ADC lowest)");
}

// Held levels are put back after the clearing: with EINT4567 held (levels_ 0x200000), clearing
// 0x200001 drops ADC but keeps bit 21.
void InterruptController::clear(uint32_t bits) { reg(kINTPND) = (reg(kINTPND) & ~bits) | levels_; }

size_t InterruptController::listen_requests(RequestListener listener) {
    request_listeners_.push_back(std::move(listener));
    return request_listeners_.size() - 1;
}

void InterruptController::drop_request_listener(size_t id) {
    assert(notifying_ == 0 && "a request listener dropped while listeners are being called");
    // The slot is emptied, not erased, because ids are indices and erasing would shift the later
    // ones. An id trimmed off the end is handed out again by a later listen_requests.
    request_listeners_.at(id) = {};
    // Without trailing empty slots, requests nobody listens to any longer skip the calls.
    while (!request_listeners_.empty() && !request_listeners_.back()) request_listeners_.pop_back();
}

void InterruptController::requested(Irq source) {
    // A count rather than a flag, so that a request raised from inside a listener does not end the
    // outer call's protection.
    ++notifying_;
    for (size_t i = 0; i < request_listeners_.size(); ++i)
        if (request_listeners_[i]) request_listeners_[i](source);
    --notifying_;
}

void InterruptController::request(Irq source) {
    // Listeners run before the bit is latched, and hear of requests that are masked or already
    // pending as well.
    if (!request_listeners_.empty()) requested(source);
    reg(kINTPND) |= 1u << static_cast<int>(source);
    update();
}

void InterruptController::set_level(Irq source, bool asserted) {
    uint32_t bit = 1u << static_cast<int>(source);
    // Compared with levels_ before it changes, so repeating an asserted level is not announced
    // again.
    if (!request_listeners_.empty() && asserted && !(levels_ & bit)) requested(source);
    levels_ = asserted ? (levels_ | bit) : (levels_ & ~bit);
    // Releasing a level removes nothing from INTPND; the latched bit waits for I_ISPC or F_ISPC.
    reg(kINTPND) |= levels_;
    update();
}

uint32_t InterruptController::candidates(bool fiq) const {
    uint32_t intmsk = reg(kINTMSK), intmod = reg(kINTMOD);
    // The global bit blocks FIQ as well as IRQ.
    if (kGlobalMask.in(intmsk)) return 0;
    uint32_t routed = fiq ? intmod : ~intmod;
    // The field starts at bit 0, so result bits are still source numbers. INTPND 0x2001 with
    // INTMSK 0x1 and INTMOD 0 leaves 0x2000 for IRQ, TIMER0, and nothing for FIQ.
    return kSourceBits.get(reg(kINTPND) & ~intmsk & routed);
}

bool InterruptController::irq_asserted() const { return irq_; }
bool InterruptController::fiq_asserted() const { return fiq_; }
uint32_t InterruptController::pending() const { return reg(kINTPND); }
uint32_t InterruptController::mask() const { return reg(kINTMSK); }
bool InterruptController::globally_masked() const { return kGlobalMask.in(reg(kINTMSK)); }
uint32_t InterruptController::in_service() const { return reg(kI_ISPR) | reg(kF_ISPR); }

void InterruptController::update() {
    uint32_t intcon = reg(kINTCON);
    bool irq = !kIntconI.in(intcon) && candidates(false) != 0;
    bool fiq = !kIntconF.in(intcon) && candidates(true) != 0;
    if (irq == irq_ && fiq == fiq_) return;
    irq_ = irq;
    fiq_ = fiq;
    // Both lines are stored before the call, so a callback that reads them sees the new pair.
    if (lines_changed_) lines_changed_();
}

uint32_t InterruptController::acknowledge_irq() {
    uint32_t c = candidates(false);
    // With no candidate left, nothing is marked in service and the plain IRQ vector is returned.
    if (!c) return 0x18;
    int source = highest(c);
    // Marked in non-vectored mode too, where the returned address does not tell which source won.
    reg(kI_ISPR) |= 1u << source;
    if (kIntconV.in(reg(kINTCON))) return 0x18;
    return vector_of(static_cast<Irq>(source));
}

uint32_t InterruptController::acknowledge_fiq() {
    uint32_t c = candidates(true);
    // FIQ has no vectored mode here: the address is 0x1C whichever source wins, and F_ISPR records
    // the winner.
    if (c) reg(kF_ISPR) |= 1u << highest(c);
    return 0x1C;
}

}  // namespace vboard
