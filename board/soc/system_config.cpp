#include "system_config.h"

namespace vboard {

void SystemConfig::reset() {
    syscfg_ = 0x01;
    ncachbe0_ = 0;
    ncachbe1_ = 0;
}

uint32_t SystemConfig::read(uint32_t offset, unsigned) {
    switch (offset) {
        case 0x0: return syscfg_;
        case 0x4: return ncachbe0_;
        case 0x8: return ncachbe1_;
        default: return bad_read(offset);
    }
}

void SystemConfig::write(uint32_t offset, uint32_t value, unsigned) {
    switch (offset) {
        case 0x0:
            syscfg_ = value & 0xFF;
            if (syscfg_ & 0x6) reporter_.unimplemented("cache enabled in SYSCFG " + hex32(value) + ": timing stays uncached");
            break;
        case 0x4: ncachbe0_ = value; break;
        case 0x8: ncachbe1_ = value; break;
        default: bad_write(offset, value); break;
    }
}

uint32_t BusPriority::read(uint32_t offset, unsigned) {
    if (offset == 0) return sbuscon_;
    return bad_read(offset);
}

void BusPriority::write(uint32_t offset, uint32_t value, unsigned) {
    if (offset == 0) {
        sbuscon_ = value;
        return;
    }
    bad_write(offset, value);
}

}  // namespace vboard
