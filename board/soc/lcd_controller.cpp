#include "lcd_controller.h"

#include <algorithm>
#include <iterator>

#include "register_field.h"

namespace vboard {
namespace {
constexpr uint32_t kLCDCON1 = 0x00, kLCDCON2 = 0x04, kLCDSADDR1 = 0x08, kLCDSADDR2 = 0x0C, kLCDSADDR3 = 0x10,
                   kREDLUT = 0x14, kGREENLUT = 0x18, kBLUELUT = 0x1C, kDP1_2 = 0x20, kDP6_7 = 0x3C, kLCDCON3 = 0x40,
                   kDITHMODE = 0x44;
static_assert(kLCDSADDR3 == 0x10 && kBLUELUT == 0x1C && kDP1_2 == 0x20 && kDP6_7 == 0x3C && kLCDCON3 == 0x40 &&
              kDITHMODE == 0x44);

// DP1_2, DP4_7, DP3_5, DP2_3, DP5_7, DP3_4, DP4_5, DP6_7: their bits (four
// for each frame of the pattern) and their reset values.
constexpr Field kDpBits[8] = {bits(15, 0), bits(27, 0), bits(19, 0), bits(11, 0),
                              bits(27, 0), bits(15, 0), bits(19, 0), bits(27, 0)};
constexpr uint32_t kDpReset[8] = {0xA5A5, 0xBA5DA65, 0xA5A5F, 0xD6B, 0xEB7B5ED, 0x7DBE, 0x7EBDF, 0x7FDFBFE};
constexpr Field kDithMode = bits(18, 0);

// LCDCON1. LINECNT is read only.
constexpr Field kLinecnt = bits(31, 22), kClkval = bits(21, 12), kWlh = bits(11, 10), kWdly = bits(9, 8),
                kDisMode = bits(6, 5), kInvClk = bit(4), kInvLine = bit(3), kInvFrame = bit(2), kInvVd = bit(1),
                kEnvid = bit(0);
constexpr Field kLcdcon1Writable = bits(21, 0);
// LCDCON2.
constexpr Field kLineBlank = bits(31, 21), kHozval = bits(20, 10), kLineval = bits(9, 0);
// LCDCON3.
constexpr Field kSelfRefresh = bit(0);
// LCDSADDR1, LCDSADDR2, LCDSADDR3.
constexpr Field kLcdsaddr1Bits = bits(28, 0), kModeSel = bits(28, 27), kLcdBank = bits(26, 21), kLcdBaseU = bits(20, 0);
constexpr Field kLcdsaddr2Bits = bits(29, 0), kBswp = bit(29), kLcdBaseL = bits(20, 0);
constexpr Field kLcdsaddr3Bits = bits(19, 0), kOffsize = bits(19, 9), kPageWidth = bits(8, 0);
constexpr Field kBlueLut = bits(15, 0);

constexpr unsigned kDisModeSingle4 = 1;
constexpr unsigned kModeSel16Grey = 2;

uint32_t byte_swapped(uint32_t w) { return (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24); }
}  // namespace

LcdController::LcdController(Reporter& reporter, const Clock& clock, BusMaster& memory,
                             std::function<bool()> clock_running)
    : RegisterBlock(reporter), clock_(clock), memory_(memory), clock_running_(std::move(clock_running)) {
    reset();
}

void LcdController::reset() {
    lcdcon1_ = lcdcon2_ = lcdcon3_ = lcdsaddr1_ = lcdsaddr2_ = lcdsaddr3_ = 0;
    redlut_ = greenlut_ = bluelut_ = dithmode_ = 0;
    std::copy(std::begin(kDpReset), std::end(kDpReset), dp_);
    enabled_at_ = 0;
    set_up_reported_ = 0;
    reported_.clear();
}

void LcdController::state(StateArchive& archive) {
    archive.section(name());
    archive.io(lcdcon1_);
    archive.io(lcdcon2_);
    archive.io(lcdcon3_);
    archive.io(lcdsaddr1_);
    archive.io(lcdsaddr2_);
    archive.io(lcdsaddr3_);
    archive.io(redlut_);
    archive.io(greenlut_);
    archive.io(bluelut_);
    archive.io(dithmode_);
    archive.io(dp_);
    archive.io(enabled_at_);
    archive.io(set_up_reported_);
    archive.io(reported_);
}

uint32_t LcdController::read(uint32_t offset, unsigned size) {
    if (size != 4)
        reporter_.hardware_rule(std::string(name()) + ": " + std::to_string(size) + "-byte read of a word register");
    if (!clock_running_())
        reporter_.guest_error(std::string(name()) + ": register read while its clock is off (CLKCON bit 6 clear)");
    if (offset >= kDP1_2 && offset <= kDP6_7 && offset % 4 == 0) return dp_[(offset - kDP1_2) / 4];
    switch (offset) {
        case kLCDCON1: return kLinecnt.set(lcdcon1_, line_count());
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
    if (size != 4)
        reporter_.hardware_rule(std::string(name()) + ": " + std::to_string(size) + "-byte write of a word register");
    if (!clock_running_())
        reporter_.guest_error(std::string(name()) + ": register write while its clock is off (CLKCON bit 6 clear)");
    reported_.clear();
    check_set_up(offset, value);
    if (offset >= kDP1_2 && offset <= kDP6_7 && offset % 4 == 0) {
        uint32_t n = (offset - kDP1_2) / 4;
        dp_[n] = kDpBits[n].get(value);
        return;
    }
    switch (offset) {
        case kLCDCON1:
            if (kEnvid.in(value) && !kEnvid.in(lcdcon1_)) {
                enabled_at_ = clock_.now();
                set_up_reported_ = 0;
            }
            lcdcon1_ = kLcdcon1Writable.get(value);
            break;
        case kLCDCON2: lcdcon2_ = value; break;
        case kLCDCON3: lcdcon3_ = kSelfRefresh.get(value); break;
        case kLCDSADDR1: lcdsaddr1_ = kLcdsaddr1Bits.get(value); break;
        case kLCDSADDR2: lcdsaddr2_ = kLcdsaddr2Bits.get(value); break;
        case kLCDSADDR3: lcdsaddr3_ = kLcdsaddr3Bits.get(value); break;
        case kREDLUT: redlut_ = value; break;
        case kGREENLUT: greenlut_ = value; break;
        case kBLUELUT: bluelut_ = kBlueLut.get(value); break;
        case kDITHMODE: dithmode_ = kDithMode.get(value); break;
        default: bad_write(offset, value); break;
    }
}

// The registers are set up with the video output off and ENVID is set last:
// a change while the controller scans would reach the panel mid-frame.
// LCDCON1 may switch ENVID itself at any time.
void LcdController::check_set_up(uint32_t offset, uint32_t value) {
    const char* reg_name = register_name(offset);
    if (!kEnvid.in(lcdcon1_) || !reg_name) return;
    if (offset == kLCDCON1 && (!kEnvid.in(value) || kEnvid.set(kLcdcon1Writable.get(value ^ lcdcon1_), 0) == 0)) return;
    uint32_t reg = 1u << (offset / 4);
    if (set_up_reported_ & reg) return;
    set_up_reported_ |= reg;
    reporter_.hardware_rule(std::string(name()) + ": " + reg_name +
                            " written while ENVID is set: the controller is set up with the video output off, "
                            "and ENVID set last");
}

std::string LcdController::unscannable() const {
    if (!kEnvid.in(lcdcon1_) || !clock_running_()) return "video output off";
    static const char* const kDisModes[] = {"4-bit dual scan", "", "8-bit single scan", "display mode 11"};
    static const char* const kModes[] = {"monochrome mode", "4-grey mode", "", "colour mode"};
    unsigned dismode = kDisMode.get(lcdcon1_), modesel = kModeSel.get(lcdsaddr1_), clkval = kClkval.get(lcdcon1_);
    if (dismode != kDisModeSingle4) return kDisModes[dismode];
    if (modesel != kModeSel16Grey) return kModes[modesel];
    if (kInvClk.in(lcdcon1_) || kInvLine.in(lcdcon1_) || kInvFrame.in(lcdcon1_))
        return "inverted VCLK, VLINE or VFRAME polarity";
    if (kSelfRefresh.in(lcdcon3_)) return "self-refresh mode";
    if (clkval < 2) return "CLKVAL " + std::to_string(clkval) + " (below 2)";
    uint32_t baseu = kLcdBaseU.get(lcdsaddr1_), pagewidth = kPageWidth.get(lcdsaddr3_),
             offsize = kOffsize.get(lcdsaddr3_);
    if (pagewidth == 0) return "PAGEWIDTH 0";
    if ((baseu | pagewidth | offsize) & 1) return "a frame not on word boundaries (LCDBASEU, PAGEWIDTH or OFFSIZE odd)";
    return "";
}

Cycles LcdController::frame_period() const {
    if (!scanning()) return 0;
    Cycles clkval = kClkval.get(lcdcon1_), wlh = kWlh.get(lcdcon1_), wdly = kWdly.get(lcdcon1_);
    Cycles lineblank = kLineBlank.get(lcdcon2_), hozval = kHozval.get(lcdcon2_), lineval = kLineval.get(lcdcon2_);
    Cycles line = (hozval + 1) * 2 * clkval + 4 * (wlh + 1) + 4 * (wdly + 1) + 8 * lineblank;
    return line * (lineval + 1);
}

uint32_t LcdController::line_count() const {
    Cycles frame = frame_period();
    if (frame == 0) return 0;
    uint32_t lineval = kLineval.get(lcdcon2_);
    Cycles line = frame / (lineval + 1);
    return lineval - static_cast<uint32_t>((clock_.now() - enabled_at_) % frame / line);
}

void LcdController::report_once(void (Reporter::*kind)(const std::string&), const std::string& what) {
    if (std::find(reported_.begin(), reported_.end(), what) != reported_.end()) return;
    reported_.push_back(what);
    (reporter_.*kind)(std::string(name()) + ": " + what);
}

LcdController::Frame LcdController::scan_out() {
    if (kEnvid.in(lcdcon1_) && !clock_running_())
        report_once(&Reporter::guest_error, "video output on while its clock is off (CLKCON bit 6 clear): no picture");
    std::string problem = unscannable();
    if (!problem.empty()) {
        if (kEnvid.in(lcdcon1_) && clock_running_()) report_once(&Reporter::unimplemented, problem + ": no picture");
        return {};
    }

    uint32_t lineval = kLineval.get(lcdcon2_), hozval = kHozval.get(lcdcon2_);
    uint32_t bank = kLcdBank.get(lcdsaddr1_), baseu = kLcdBaseU.get(lcdsaddr1_), basel = kLcdBaseL.get(lcdsaddr2_);
    uint32_t pagewidth = kPageWidth.get(lcdsaddr3_), offsize = kOffsize.get(lcdsaddr3_);
    bool bswp = kBswp.in(lcdsaddr2_), invert = kInvVd.in(lcdcon1_);

    Frame f;
    f.width = (hozval + 1) * 4;
    f.height = lineval + 1;
    f.levels.resize(size_t(f.width) * f.height);

    uint64_t words_per_page = pagewidth / 2, skip = offsize / 2;
    std::optional<uint32_t> missing;
    // A word holds eight pixels, the first in its top four bits.
    const uint8_t flip = invert ? 15 : 0;
    for (size_t p = 0, n = 0; p < f.levels.size(); p += 8, ++n) {
        uint64_t halfword = baseu + 2 * (n + n / words_per_page * skip);
        uint32_t address = (bank << 22) | (kLcdBaseU.get(static_cast<uint32_t>(halfword)) << 1);
        std::optional<uint32_t> fetched = memory_.read(address, 4);
        if (!fetched && !missing) missing = address;
        uint32_t word = fetched ? *fetched : 0;
        if (bswp) word = byte_swapped(word);
        size_t pixels = std::min<size_t>(8, f.levels.size() - p);
        for (size_t k = 0; k < pixels; ++k) f.levels[p + k] = ((word >> (28 - 4 * k)) & 0xF) ^ flip;
    }
    if (missing) report_once(&Reporter::guest_error, "frame read at " + hex32(*missing) + ": no memory there");

    uint32_t end = kLcdBaseL.get(baseu + (pagewidth + offsize) * (lineval + 1));
    if (basel != end)
        report_once(&Reporter::hardware_rule, "LCDBASEL is " + hex32(basel) + "; the single-scan frame ends at " +
                                                  hex32(end) + " (LCDBASEU + (PAGEWIDTH + OFFSIZE) x (LINEVAL + 1))");
    return f;
}

std::span<const RegisterName> LcdController::registers() const {
    static constexpr RegisterName kRegisters[] = {
        {kLCDCON1, "LCDCON1"},     {kLCDCON2, "LCDCON2"},  {kLCDSADDR1, "LCDSADDR1"}, {kLCDSADDR2, "LCDSADDR2"},
        {kLCDSADDR3, "LCDSADDR3"}, {kREDLUT, "REDLUT"},    {kGREENLUT, "GREENLUT"},   {kBLUELUT, "BLUELUT"},
        {kDP1_2 + 0, "DP1_2"},     {kDP1_2 + 4, "DP4_7"},  {kDP1_2 + 8, "DP3_5"},     {kDP1_2 + 12, "DP2_3"},
        {kDP1_2 + 16, "DP5_7"},    {kDP1_2 + 20, "DP3_4"}, {kDP1_2 + 24, "DP4_5"},    {kDP1_2 + 28, "DP6_7"},
        {kLCDCON3, "LCDCON3"},     {kDITHMODE, "DITHMODE"}};
    return kRegisters;
}

}  // namespace vboard
