#include "system_config.h"

namespace vboard {
namespace {

constexpr uint32_t kSYSCFG = 0x0, kNCACHBE0 = 0x4, kNCACHBE1 = 0x8, kSBUSCON = 0x0;
static_assert(kNCACHBE0 == 0x4 && kNCACHBE1 == 0x8);

}  // namespace

void SystemConfig::reset() {
    uint32_t before = cache_bytes();
    syscfg_ = 0x01;
    ncachbe0_ = 0;
    ncachbe1_ = 0;
    if (cache_bytes() != before && cache_mode_changed_) cache_mode_changed_();
}

// The board maps the internal SRAM by the cache mode, so it hears of a
// loaded one as of a written one.
void SystemConfig::state(StateArchive& archive) {
    archive.section(name());
    uint32_t before = cache_bytes();
    archive.io(syscfg_);
    archive.io(ncachbe0_);
    archive.io(ncachbe1_);
    archive.io(cache_reported_);
    if (archive.loading() && cache_bytes() != before && cache_mode_changed_) cache_mode_changed_();
}

void BusPriority::state(StateArchive& archive) {
    archive.section(name());
    archive.io(sbuscon_);
}

uint32_t SystemConfig::cache_bytes() const {
    switch (kCM.get(syscfg_)) {
        case 0: return 0;
        case 1: return 0x1000;
        default: return 0x2000;
    }
}

uint32_t SystemConfig::read(uint32_t offset, unsigned) {
    switch (offset) {
        case kSYSCFG: return syscfg_;
        case kNCACHBE0: return ncachbe0_;
        case kNCACHBE1: return ncachbe1_;
        default: return bad_read(offset);
    }
}

void SystemConfig::write(uint32_t offset, uint32_t value, unsigned) {
    switch (offset) {
        case kSYSCFG: {
            uint32_t before = cache_bytes();
            syscfg_ = value & 0xFF;
            if (kCM.get(syscfg_) == 2) reporter_.guest_error("SYSCFG " + hex32(value) + ": cache mode 10 is reserved");
            if (kCM.get(syscfg_) != 0 && !cache_reported_) {
                cache_reported_ = true;
                reporter_.unimplemented("cache enabled in SYSCFG " + hex32(value) + ": timing stays uncached");
            }
            if (cache_bytes() != before && cache_mode_changed_) cache_mode_changed_();
            break;
        }
        case kNCACHBE0: ncachbe0_ = value; break;
        case kNCACHBE1: ncachbe1_ = value; break;
        default: bad_write(offset, value); break;
    }
}

uint32_t BusPriority::read(uint32_t offset, unsigned) {
    if (offset == kSBUSCON) return sbuscon_;
    return bad_read(offset);
}

void BusPriority::write(uint32_t offset, uint32_t value, unsigned) {
    if (offset == kSBUSCON) {
        sbuscon_ = value;
        return;
    }
    bad_write(offset, value);
}

std::span<const RegisterName> SystemConfig::registers() const {
    static constexpr RegisterName kRegisters[] = {
        {kSYSCFG, "SYSCFG"}, {kNCACHBE0, "NCACHBE0"}, {kNCACHBE1, "NCACHBE1"}};
    return kRegisters;
}

std::span<const RegisterName> BusPriority::registers() const {
    static constexpr RegisterName kRegisters[] = {{kSBUSCON, "SBUSCON"}};
    return kRegisters;
}

}  // namespace vboard
