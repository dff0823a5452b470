#include "interrupt_controller.h"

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

int highest(uint32_t bits) { return 31 - __builtin_clz(bits); }

}  // namespace

void InterruptController::reset() {
    intcon_ = 0x7;
    intmod_ = 0;
    intmsk_ = 0x07FFFFFF;
    latched_ = 0;
    levels_ = 0;
    i_pslv_ = kPslvInVectorOrder;
    i_pmst_ = kPmstInVectorOrder;
    i_ispr_ = 0;
    f_ispr_ = 0;
    update();
}

// The output lines follow from the registers; the CPU hears of them as
// after any change.
void InterruptController::state(StateArchive& archive) {
    archive.section(name());
    archive.io(intcon_);
    archive.io(intmod_);
    archive.io(intmsk_);
    archive.io(latched_);
    archive.io(levels_);
    archive.io(i_pslv_);
    archive.io(i_pmst_);
    archive.io(i_ispr_);
    archive.io(f_ispr_);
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
    return kVector[static_cast<int>(source)];
}

uint32_t InterruptController::read(uint32_t offset, unsigned) {
    switch (offset) {
        case kINTCON: return intcon_;
        case kINTPND: return pending();
        case kINTMOD: return intmod_;
        case kINTMSK: return intmsk_;
        case kI_PSLV: return i_pslv_;
        case kI_PMST: return i_pmst_;
        // With fixed priorities the current order is the programmed one.
        case kI_CSLV: return i_pslv_;
        case kI_CMST: return kPmstOrder.get(i_pmst_);
        case kI_ISPR: return i_ispr_;
        case kF_ISPR: return f_ispr_;
        case kI_ISPC:
        case kF_ISPC: reporter_.guest_error("INTC: read of write-only register at offset " + hex32(offset)); return 0;
        default: return bad_read(offset);
    }
}

void InterruptController::write(uint32_t offset, uint32_t value, unsigned) {
    switch (offset) {
        case kINTCON: intcon_ = value & 0x7; break;
        case kINTMOD: intmod_ = kSourceBits.get(value); break;
        case kINTMSK: intmsk_ = value & (kSourceBits.mask() | kGlobalMask.mask()); break;
        case kI_PSLV:
            i_pslv_ = value;
            check_priorities();
            break;
        case kI_PMST:
            i_pmst_ = value & 0xFFFF;
            check_priorities();
            break;
        case kI_ISPC:
            clear(value);
            i_ispr_ &= ~value;
            break;
        case kF_ISPC:
            clear(value);
            f_ispr_ &= ~value;
            break;
        // Pending bits are cleared through I_ISPC/F_ISPC only.
        case kINTPND:
        case kI_CSLV:
        case kI_CMST:
        case kI_ISPR:
        case kF_ISPR: read_only(offset, value); break;
        default: bad_write(offset, value); break;
    }
    update();
}

void InterruptController::check_priorities() {
    if (i_pslv_ == kPslvInVectorOrder && (i_pmst_ & (kPmstFixed.mask() | kPmstOrder.mask())) == kPmstInVectorOrder)
        return;
    reporter_.unimplemented("INTC: priorities I_PSLV " + hex32(i_pslv_) + ", I_PMST " + hex32(i_pmst_) +
                            ": the model keeps the fixed order of I_PSLV 0x1B1B1B1B, I_PMST 0x1F1B (EINT0 highest, "
                            "ADC lowest)");
}

void InterruptController::clear(uint32_t bits) { latched_ = (latched_ & ~bits) | levels_; }

void InterruptController::request(Irq source) {
    if (requested_) requested_(source);
    latched_ |= 1u << static_cast<int>(source);
    update();
}

void InterruptController::set_level(Irq source, bool asserted) {
    uint32_t bit = 1u << static_cast<int>(source);
    if (requested_ && asserted && !(levels_ & bit)) requested_(source);
    levels_ = asserted ? (levels_ | bit) : (levels_ & ~bit);
    latched_ |= levels_;
    update();
}

uint32_t InterruptController::candidates(bool fiq) const {
    if (kGlobalMask.in(intmsk_)) return 0;
    uint32_t routed = fiq ? intmod_ : ~intmod_;
    return kSourceBits.get(pending() & ~intmsk_ & routed);
}

bool InterruptController::irq_asserted() const { return irq_; }
bool InterruptController::fiq_asserted() const { return fiq_; }
bool InterruptController::globally_masked() const { return kGlobalMask.in(intmsk_); }

void InterruptController::update() {
    bool irq = !kIntconI.in(intcon_) && candidates(false) != 0;
    bool fiq = !kIntconF.in(intcon_) && candidates(true) != 0;
    if (irq == irq_ && fiq == fiq_) return;
    irq_ = irq;
    fiq_ = fiq;
    if (lines_changed_) lines_changed_();
}

uint32_t InterruptController::acknowledge_irq() {
    uint32_t c = candidates(false);
    if (!c) return 0x18;
    int source = highest(c);
    i_ispr_ |= 1u << source;
    if (kIntconV.in(intcon_)) return 0x18;
    return vector_of(static_cast<Irq>(source));
}

uint32_t InterruptController::acknowledge_fiq() {
    uint32_t c = candidates(true);
    if (c) f_ispr_ |= 1u << highest(c);
    return 0x1C;
}

std::span<const RegisterName> InterruptController::registers() const {
    static constexpr RegisterName kRegisters[] = {{kINTCON, "INTCON"}, {kINTPND, "INTPND"}, {kINTMOD, "INTMOD"},
                                                  {kINTMSK, "INTMSK"}, {kI_PSLV, "I_PSLV"}, {kI_PMST, "I_PMST"},
                                                  {kI_CSLV, "I_CSLV"}, {kI_CMST, "I_CMST"}, {kI_ISPR, "I_ISPR"},
                                                  {kI_ISPC, "I_ISPC"}, {kF_ISPR, "F_ISPR"}, {kF_ISPC, "F_ISPC"}};
    return kRegisters;
}

}  // namespace vboard
