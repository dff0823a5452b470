/*
 * Holds the values of two register blocks, in which only the cache mode of SYSCFG has an effect
 * elsewhere. A write, a reset and a loaded snapshot each compare cache_bytes before and after, and
 * call the listener given to on_cache_mode only when the size differs. The listener may be unset,
 * so it is tested before each call.
 */
#include "system_config.h"

namespace vboard {
namespace {

constexpr uint32_t kSYSCFG = 0x0, kNCACHBE0 = 0x4, kNCACHBE1 = 0x8, kSBUSCON = 0x0;

constexpr Register kSystemConfigRegisters[] = {
    {kSYSCFG, "SYSCFG", 0x01, 0xFF},
    {kNCACHBE0, "NCACHBE0", 0, 0xFFFFFFFF},
    {kNCACHBE1, "NCACHBE1", 0, 0xFFFFFFFF},
};
constexpr Register kBusPriorityRegisters[] = {{kSBUSCON, "SBUSCON", 0x80001B1B, 0xFFFFFFFF}};

}  // namespace

SystemConfig::SystemConfig(Reporter& reporter) : RegisterBlock(reporter, kSystemConfigRegisters) {}

void SystemConfig::reset() {
    uint32_t before = cache_bytes();
    RegisterBlock::reset();
    if (cache_bytes() != before && cache_mode_changed_) cache_mode_changed_();
}

// The board maps the internal SRAM by the cache mode, so it hears of a
// loaded one as of a written one.
void SystemConfig::state(StateArchive& archive) {
    archive.section(name());
    uint32_t before = cache_bytes();
    registers_state(archive);
    archive.io(cache_reported_);
    if (archive.loading() && cache_bytes() != before && cache_mode_changed_) cache_mode_changed_();
}

void BusPriority::state(StateArchive& archive) {
    archive.section(name());
    registers_state(archive);
}

uint32_t SystemConfig::cache_bytes() const { return cache_bytes(reg(kSYSCFG)); }

uint32_t SystemConfig::cache_bytes(uint32_t syscfg) {
    switch (kCM.get(syscfg)) {
        // The reserved mode 2 shares the default with mode 3 and counts as 8 KiB.
        case 0: return 0;
        case 1: return 0x1000;
        default: return 0x2000;
    }
}

void SystemConfig::on_write(uint32_t offset, uint32_t old, uint32_t value) {
    if (offset != kSYSCFG) return;
    uint32_t syscfg = reg(kSYSCFG);
    if (kCM.get(syscfg) == 2) reporter_.guest_error("SYSCFG " + hex32(value) + ": cache mode 10 is reserved");
    // The flag is not cleared by reset and is part of the snapshot, so neither brings the report
    // back.
    if (kCM.get(syscfg) != 0 && !cache_reported_) {
        cache_reported_ = true;
        reporter_.unimplemented("cache enabled in SYSCFG " + hex32(value) + ": timing stays uncached");
    }
    // Compares sizes, not register values: a change in other SYSCFG bits, or from mode 2 to 3,
    // does not call the listener.
    if (cache_bytes() != cache_bytes(old) && cache_mode_changed_) cache_mode_changed_();
}

BusPriority::BusPriority(Reporter& reporter) : RegisterBlock(reporter, kBusPriorityRegisters) {}

}  // namespace vboard
