#include "lcd_controller.h"

#include <algorithm>

namespace vboard {
namespace {
constexpr uint32_t kLCDCON1 = 0x00, kLCDCON2 = 0x04, kLCDSADDR1 = 0x08, kLCDSADDR2 = 0x0C, kLCDSADDR3 = 0x10,
                   kREDLUT = 0x14, kGREENLUT = 0x18, kBLUELUT = 0x1C, kDP1_2 = 0x20, kDP6_7 = 0x3C, kLCDCON3 = 0x40,
                   kDITHMODE = 0x44;
static_assert(kLCDSADDR3 == 0x10 && kBLUELUT == 0x1C && kDP1_2 == 0x20 && kDP6_7 == 0x3C && kLCDCON3 == 0x40 &&
              kDITHMODE == 0x44);

// DP1_2, DP4_7, DP3_5, DP2_3, DP5_7, DP3_4, DP4_5, DP6_7 at reset.
constexpr uint32_t kDpReset[8] = {0xA5A5, 0xBA5DA65, 0xA5A5F, 0xD6B, 0xEB7B5ED, 0x7DBE, 0x7EBDF, 0x7FDFBFE};

constexpr uint32_t kEnvid = 1u << 0, kInvVd = 1u << 1, kInvFrame = 1u << 2, kInvLine = 1u << 3, kInvClk = 1u << 4;
constexpr uint32_t kBswp = 1u << 29;
constexpr uint32_t kSelfRefresh = 1u << 0;

constexpr unsigned kDisModeSingle4 = 1;
constexpr unsigned kModeSel16Grey = 2;

uint32_t byte_swapped(uint32_t w) {
    return (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
}
}  // namespace

LcdController::LcdController(Reporter& reporter, const Clock& clock, MemoryRead memory,
                             std::function<bool()> clock_running)
    : RegisterBlock(reporter), clock_(clock), memory_(std::move(memory)), clock_running_(std::move(clock_running)) {
    reset();
}

void LcdController::reset() {
    lcdcon1_ = lcdcon2_ = lcdcon3_ = lcdsaddr1_ = lcdsaddr2_ = lcdsaddr3_ = 0;
    redlut_ = greenlut_ = bluelut_ = dithmode_ = 0;
    std::copy(std::begin(kDpReset), std::end(kDpReset), dp_);
    enabled_at_ = 0;
    reported_.clear();
}

uint32_t LcdController::read(uint32_t offset, unsigned size) {
    if (size != 4) reporter_.hardware_rule(std::string(name()) + ": " + std::to_string(size) + "-byte read of a word register");
    if (!clock_running_()) reporter_.hardware_rule(std::string(name()) + ": register read while its clock is off in CLKCON");
    if (offset >= kDP1_2 && offset <= kDP6_7 && offset % 4 == 0) return dp_[(offset - kDP1_2) / 4];
    switch (offset) {
        case kLCDCON1: return (line_count() << 22) | lcdcon1_;
        case kLCDCON2: return lcdcon2_;
        case kLCDCON3: return lcdcon3_;
        case kLCDSADDR1: return lcdsaddr1_;
        case kLCDSADDR2: return lcdsaddr2_;
        case kLCDSADDR3: return lcdsaddr3_;
        case kREDLUT: return redlut_;
        case kGREENLUT: return greenlut_;
        case kBLUELUT: return bluelut_;
        case kDITHMODE: return dithmode_;
        default: return bad_read(offset);
    }
}

void LcdController::write(uint32_t offset, uint32_t value, unsigned size) {
    if (size != 4) reporter_.hardware_rule(std::string(name()) + ": " + std::to_string(size) + "-byte write of a word register");
    if (!clock_running_()) reporter_.hardware_rule(std::string(name()) + ": register write while its clock is off in CLKCON");
    reported_.clear();
    if (offset >= kDP1_2 && offset <= kDP6_7 && offset % 4 == 0) {
        dp_[(offset - kDP1_2) / 4] = value;
        return;
    }
    switch (offset) {
        case kLCDCON1:
            if ((value & kEnvid) && !(lcdcon1_ & kEnvid)) enabled_at_ = clock_.now();
            lcdcon1_ = value & 0x3FFFFF;  // LINECNT is read only
            break;
        case kLCDCON2: lcdcon2_ = value; break;
        case kLCDCON3: lcdcon3_ = value & kSelfRefresh; break;
        case kLCDSADDR1: lcdsaddr1_ = value & 0x1FFFFFFF; break;
        case kLCDSADDR2: lcdsaddr2_ = value & 0x3FFFFFFF; break;
        case kLCDSADDR3: lcdsaddr3_ = value & 0xFFFFF; break;
        case kREDLUT: redlut_ = value; break;
        case kGREENLUT: greenlut_ = value; break;
        case kBLUELUT: bluelut_ = value & 0xFFFF; break;
        case kDITHMODE: dithmode_ = value; break;
        default: bad_write(offset, value); break;
    }
}

std::string LcdController::unscannable() const {
    if (!(lcdcon1_ & kEnvid) || !clock_running_()) return "video output off";
    static const char* const kDisModes[] = {"4-bit dual scan", "", "8-bit single scan", "display mode 11"};
    static const char* const kModes[] = {"monochrome mode", "4-grey mode", "", "colour mode"};
    unsigned dismode = (lcdcon1_ >> 5) & 3, modesel = (lcdsaddr1_ >> 27) & 3, clkval = (lcdcon1_ >> 12) & 0x3FF;
    if (dismode != kDisModeSingle4) return kDisModes[dismode];
    if (modesel != kModeSel16Grey) return kModes[modesel];
    if (lcdcon1_ & (kInvClk | kInvLine | kInvFrame)) return "inverted VCLK, VLINE or VFRAME polarity";
    if (lcdcon3_ & kSelfRefresh) return "self-refresh mode";
    if (clkval < 2) return "CLKVAL " + std::to_string(clkval) + " (below 2)";
    uint32_t baseu = lcdsaddr1_ & 0x1FFFFF, pagewidth = lcdsaddr3_ & 0x1FF, offsize = (lcdsaddr3_ >> 9) & 0x7FF;
    if (pagewidth == 0) return "PAGEWIDTH 0";
    if ((baseu | pagewidth | offsize) & 1) return "a frame not on word boundaries (LCDBASEU, PAGEWIDTH or OFFSIZE odd)";
    return "";
}

Cycles LcdController::frame_period() const {
    if (!scanning()) return 0;
    Cycles clkval = (lcdcon1_ >> 12) & 0x3FF, wlh = (lcdcon1_ >> 10) & 3, wdly = (lcdcon1_ >> 8) & 3;
    Cycles lineblank = lcdcon2_ >> 21, hozval = (lcdcon2_ >> 10) & 0x7FF, lineval = lcdcon2_ & 0x3FF;
    Cycles line = (hozval + 1) * 2 * clkval + 4 * (wlh + 1) + 4 * (wdly + 1) + 8 * lineblank;
    return line * (lineval + 1);
}

uint32_t LcdController::line_count() const {
    Cycles frame = frame_period();
    if (frame == 0) return 0;
    uint32_t lineval = lcdcon2_ & 0x3FF;
    Cycles line = frame / (lineval + 1);
    return lineval - static_cast<uint32_t>((clock_.now() - enabled_at_) % frame / line);
}

void LcdController::report_once(void (Reporter::*kind)(const std::string&), const std::string& what) {
    if (std::find(reported_.begin(), reported_.end(), what) != reported_.end()) return;
    reported_.push_back(what);
    (reporter_.*kind)(std::string(name()) + ": " + what);
}

LcdController::Frame LcdController::scan_out() {
    if ((lcdcon1_ & kEnvid) && !clock_running_())
        report_once(&Reporter::hardware_rule, "video output on while its clock is off in CLKCON: no picture");
    std::string problem = unscannable();
    if (!problem.empty()) {
        if (lcdcon1_ & kEnvid && clock_running_()) report_once(&Reporter::unimplemented, problem + ": no picture");
        return {};
    }

    uint32_t lineval = lcdcon2_ & 0x3FF, hozval = (lcdcon2_ >> 10) & 0x7FF;
    uint32_t bank = (lcdsaddr1_ >> 21) & 0x3F, baseu = lcdsaddr1_ & 0x1FFFFF, basel = lcdsaddr2_ & 0x1FFFFF;
    uint32_t pagewidth = lcdsaddr3_ & 0x1FF, offsize = (lcdsaddr3_ >> 9) & 0x7FF;
    bool bswp = lcdsaddr2_ & kBswp, invert = lcdcon1_ & kInvVd;

    Frame f;
    f.width = (hozval + 1) * 4;
    f.height = lineval + 1;
    f.levels.resize(size_t(f.width) * f.height);

    uint64_t words_per_page = pagewidth / 2, skip = offsize / 2;
    std::optional<uint32_t> missing;
    uint32_t word = 0;
    for (size_t p = 0; p < f.levels.size(); ++p) {
        if (p % 8 == 0) {
            uint64_t n = p / 8;
            uint64_t halfword = baseu + 2 * (n + n / words_per_page * skip);
            uint32_t address = (bank << 22) | (static_cast<uint32_t>(halfword & 0x1FFFFF) << 1);
            std::optional<uint32_t> fetched = memory_(address);
            if (!fetched && !missing) missing = address;
            word = fetched ? *fetched : 0;
            if (bswp) word = byte_swapped(word);
        }
        uint8_t level = (word >> (28 - 4 * (p % 8))) & 0xF;
        f.levels[p] = invert ? 15 - level : level;
    }
    if (missing) report_once(&Reporter::guest_error, "frame read at " + hex32(*missing) + ": no memory there");

    uint32_t end = (baseu + (pagewidth + offsize) * (lineval + 1)) & 0x1FFFFF;
    if (basel != end)
        report_once(&Reporter::hardware_rule, "LCDBASEL is " + hex32(basel) + "; the single-scan frame ends at " +
                                                  hex32(end) + " (LCDBASEU + (PAGEWIDTH + OFFSIZE) x (LINEVAL + 1))");
    return f;
}

}  // namespace vboard
