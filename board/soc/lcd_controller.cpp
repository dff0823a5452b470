/*
 * Emulates the LCD controller as a bank of registers from which a picture is worked out only when
 * asked for; no event runs per line or frame. Writes pass the set-up check before they are stored,
 * and the switch-on of the video output stamps the clock time from which the scanned line is later
 * derived. One function decides whether the current settings give a picture, and both the timing
 * and the frame fetch depend on its answer. Problems found during a fetch are remembered by their
 * text until the next register write, so repeated fetches stay quiet.
 */
#include "lcd_controller.h"

#include <algorithm>
#include <iterator>

#include "register_field.h"

namespace vboard {
namespace {
constexpr uint32_t kLCDCON1 = 0x00, kLCDCON2 = 0x04, kLCDSADDR1 = 0x08, kLCDSADDR2 = 0x0C, kLCDSADDR3 = 0x10,
                   kREDLUT = 0x14, kGREENLUT = 0x18, kBLUELUT = 0x1C, kDP1_2 = 0x20, kDP6_7 = 0x3C, kLCDCON3 = 0x40,
                   kDITHMODE = 0x44;
// The register table below reaches the dither patterns as kDP1_2 plus multiples of 4 and ends with
// kDP6_7, so these offsets have to stay contiguous.
static_assert(kLCDSADDR3 == 0x10 && kBLUELUT == 0x1C && kDP1_2 == 0x20 && kDP6_7 == 0x3C && kLCDCON3 == 0x40 &&
              kDITHMODE == 0x44);

constexpr Field kDithMode = bits(18, 0);

// LCDCON1. LINECNT is read only.
constexpr Field kLinecnt = bits(31, 22), kClkval = bits(21, 12), kWlh = bits(11, 10), kWdly = bits(9, 8),
                kDisMode = bits(6, 5), kInvClk = bit(4), kInvLine = bit(3), kInvFrame = bit(2), kInvVd = bit(1),
                kEnvid = bit(0);
// Leaves out LINECNT, so a value read from LCDCON1 and written back neither stores a line number
// nor counts as a changed setting in check_set_up().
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

// LCDCON1's LINECNT reads the line being scanned. The dither patterns
// DP1_2..DP6_7 have four bits for each frame of the pattern.
constexpr Register kRegisters[] = {
    {kLCDCON1, "LCDCON1", 0, kLcdcon1Writable.mask()},
    {kLCDCON2, "LCDCON2", 0, 0xFFFFFFFF},
    {kLCDSADDR1, "LCDSADDR1", 0, kLcdsaddr1Bits.mask()},
    {kLCDSADDR2, "LCDSADDR2", 0, kLcdsaddr2Bits.mask()},
    {kLCDSADDR3, "LCDSADDR3", 0, kLcdsaddr3Bits.mask()},
    {kREDLUT, "REDLUT", 0, 0xFFFFFFFF},
    {kGREENLUT, "GREENLUT", 0, 0xFFFFFFFF},
    {kBLUELUT, "BLUELUT", 0, kBlueLut.mask()},
    {kDP1_2 + 0, "DP1_2", 0xA5A5, bits(15, 0).mask()},
    {kDP1_2 + 4, "DP4_7", 0xBA5DA65, bits(27, 0).mask()},
    {kDP1_2 + 8, "DP3_5", 0xA5A5F, bits(19, 0).mask()},
    {kDP1_2 + 12, "DP2_3", 0xD6B, bits(11, 0).mask()},
    {kDP1_2 + 16, "DP5_7", 0xEB7B5ED, bits(27, 0).mask()},
    {kDP1_2 + 20, "DP3_4", 0x7DBE, bits(15, 0).mask()},
    {kDP1_2 + 24, "DP4_5", 0x7EBDF, bits(19, 0).mask()},
    {kDP6_7, "DP6_7", 0x7FDFBFE, bits(27, 0).mask()},
    {kLCDCON3, "LCDCON3", 0, kSelfRefresh.mask()},
    {kDITHMODE, "DITHMODE", 0, kDithMode.mask()},
};

// Reverses the four bytes: 0x12345678 becomes 0x78563412.
uint32_t byte_swapped(uint32_t w) { return (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24); }
}  // namespace

LcdController::LcdController(Reporter& reporter, const Clock& clock, BusMaster& memory,
                             std::function<bool()> clock_running)
    : RegisterBlock(reporter, kRegisters), clock_(clock), memory_(memory), clock_running_(std::move(clock_running)) {
    reset();
}

void LcdController::reset() {
    RegisterBlock::reset();
    enabled_at_ = 0;
    set_up_reported_ = 0;
    reported_.clear();
}

// reported_ and set_up_reported_ are part of the state, so a restored machine does not repeat
// reports already made.
void LcdController::state(StateArchive& archive) {
    archive.section(name());
    registers_state(archive);
    archive.io(enabled_at_);
    archive.io(set_up_reported_);
    archive.io(reported_);
}

uint32_t LcdController::read(uint32_t offset, unsigned size) {
    if (size != 4)
        reporter_.hardware_rule(std::string(name()) + ": " + std::to_string(size) + "-byte read of a word register");
    if (!clock_running_())
        reporter_.guest_error(std::string(name()) + ": register read while its clock is off (CLKCON bit 6 clear)");
    return RegisterBlock::read(offset, size);
}

void LcdController::write(uint32_t offset, uint32_t value, unsigned size) {
    if (size != 4)
        reporter_.hardware_rule(std::string(name()) + ": " + std::to_string(size) + "-byte write of a word register");
    if (!clock_running_())
        reporter_.guest_error(std::string(name()) + ": register write while its clock is off (CLKCON bit 6 clear)");
    // Any write clears the list, even one that stores the same value, so a problem that persists
    // is reported again at the next scan_out().
    reported_.clear();
    // Has to come before the store: the check compares the new value with the register's present
    // contents and needs ENVID as it was before this write.
    check_set_up(offset, value);
    RegisterBlock::write(offset, value, size);
}

uint32_t LcdController::on_read(uint32_t offset, uint32_t value) {
    return offset == kLCDCON1 ? kLinecnt.set(value, line_count()) : value;
}

void LcdController::on_write(uint32_t offset, uint32_t old, uint32_t value) {
    // Only a change of ENVID from 0 to 1 restarts the line count; rewriting LCDCON1 with ENVID
    // already set leaves the scan position running from the earlier start.
    if (offset == kLCDCON1 && kEnvid.in(value) && !kEnvid.in(old)) {
        enabled_at_ = clock_.now();
        set_up_reported_ = 0;
    }
}

// The registers are set up with the video output off and ENVID is set last:
// a change while the controller scans would reach the panel mid-frame.
// LCDCON1 may switch ENVID itself at any time.
void LcdController::check_set_up(uint32_t offset, uint32_t value) {
    const char* reg_name = register_name(offset);
    if (!kEnvid.in(reg(kLCDCON1)) || !reg_name) return;
    // Clearing ENVID is accepted whatever else changes with it. Otherwise the XOR finds the
    // changed writable bits and ENVID is masked out: with 0x8001 stored, writing 0x8001 passes,
    // while 0x9001 differs in CLKVAL and goes on to the report.
    if (offset == kLCDCON1 && (!kEnvid.in(value) || kEnvid.set(kLcdcon1Writable.get(value ^ reg(kLCDCON1)), 0) == 0))
        return;
    // The highest offset, 0x44, gives bit 17, so every register has its own bit in the 32-bit
    // mask. The local hides the member function reg() from here on.
    uint32_t reg = 1u << (offset / 4);
    if (set_up_reported_ & reg) return;
    set_up_reported_ |= reg;
    reporter_.hardware_rule(std::string(name()) + ": " + reg_name +
                            " written while ENVID is set: the controller is set up with the video output off, "
                            "and ENVID set last");
}

std::string LcdController::unscannable() const {
    const uint32_t lcdcon1 = reg(kLCDCON1), lcdcon3 = reg(kLCDCON3), lcdsaddr1 = reg(kLCDSADDR1),
                   lcdsaddr3 = reg(kLCDSADDR3);
    if (!kEnvid.in(lcdcon1) || !clock_running_()) return "video output off";
    // The empty entries stand at the supported values. Both tables are indexed only after those
    // values are ruled out, since an empty result means the frame can be scanned.
    static const char* const kDisModes[] = {"4-bit dual scan", "", "8-bit single scan", "display mode 11"};
    static const char* const kModes[] = {"monochrome mode", "4-grey mode", "", "colour mode"};
    unsigned dismode = kDisMode.get(lcdcon1), modesel = kModeSel.get(lcdsaddr1), clkval = kClkval.get(lcdcon1);
    if (dismode != kDisModeSingle4) return kDisModes[dismode];
    if (modesel != kModeSel16Grey) return kModes[modesel];
    if (kInvClk.in(lcdcon1) || kInvLine.in(lcdcon1) || kInvFrame.in(lcdcon1))
        return "inverted VCLK, VLINE or VFRAME polarity";
    if (kSelfRefresh.in(lcdcon3)) return "self-refresh mode";
    if (clkval < 2) return "CLKVAL " + std::to_string(clkval) + " (below 2)";
    uint32_t baseu = kLcdBaseU.get(lcdsaddr1), pagewidth = kPageWidth.get(lcdsaddr3), offsize = kOffsize.get(lcdsaddr3);
    // scan_out() divides by PAGEWIDTH / 2. This test and the one for odd values keep that divisor
    // at 1 or more and make the halving exact.
    if (pagewidth == 0) return "PAGEWIDTH 0";
    if ((baseu | pagewidth | offsize) & 1) return "a frame not on word boundaries (LCDBASEU, PAGEWIDTH or OFFSIZE odd)";
    return "";
}

Cycles LcdController::frame_period() const {
    const uint32_t lcdcon1 = reg(kLCDCON1), lcdcon2 = reg(kLCDCON2);
    if (!scanning()) return 0;
    Cycles clkval = kClkval.get(lcdcon1), wlh = kWlh.get(lcdcon1), wdly = kWdly.get(lcdcon1);
    Cycles lineblank = kLineBlank.get(lcdcon2), hozval = kHozval.get(lcdcon2), lineval = kLineval.get(lcdcon2);
    // Four pixels go out per VCLK, and a VCLK lasts 2 x CLKVAL cycles. With HOZVAL 79, CLKVAL 8,
    // WLH and WDLY 0 and LINEBLANK 10, a line takes 1280 + 4 + 4 + 80 = 1368 cycles; LINEVAL 239
    // makes the frame 328320.
    Cycles line = (hozval + 1) * 2 * clkval + 4 * (wlh + 1) + 4 * (wdly + 1) + 8 * lineblank;
    return line * (lineval + 1);
}

uint32_t LcdController::line_count() const {
    const uint32_t lcdcon2 = reg(kLCDCON2);
    Cycles frame = frame_period();
    if (frame == 0) return 0;
    uint32_t lineval = kLineval.get(lcdcon2);
    Cycles line = frame / (lineval + 1);
    // The frame is a whole number of lines, so the quotient runs from 0 to LINEVAL and the
    // subtraction cannot go below 0. With 1368-cycle lines and LINEVAL 239, 3000 cycles after the
    // start the quotient is 2 and LINECNT reads 237.
    return lineval - static_cast<uint32_t>((clock_.now() - enabled_at_) % frame / line);
}

void LcdController::report_once(void (Reporter::*kind)(const std::string&), const std::string& what) {
    // The text alone is the key, so a message with a different address or value in it counts as a
    // new problem.
    if (std::find(reported_.begin(), reported_.end(), what) != reported_.end()) return;
    reported_.push_back(what);
    (reporter_.*kind)(std::string(name()) + ": " + what);
}

LcdController::Frame LcdController::scan_out() {
    const uint32_t lcdcon1 = reg(kLCDCON1), lcdcon2 = reg(kLCDCON2), lcdsaddr1 = reg(kLCDSADDR1),
                   lcdsaddr2 = reg(kLCDSADDR2), lcdsaddr3 = reg(kLCDSADDR3);
    // unscannable() gives the same answer for ENVID clear and for a stopped clock. Only the second
    // is a guest error, so it is told apart here; ENVID clear yields an empty frame without a
    // report.
    if (kEnvid.in(lcdcon1) && !clock_running_())
        report_once(&Reporter::guest_error, "video output on while its clock is off (CLKCON bit 6 clear): no picture");
    std::string problem = unscannable();
    if (!problem.empty()) {
        if (kEnvid.in(lcdcon1) && clock_running_()) report_once(&Reporter::unimplemented, problem + ": no picture");
        return {};
    }

    uint32_t lineval = kLineval.get(lcdcon2), hozval = kHozval.get(lcdcon2);
    uint32_t bank = kLcdBank.get(lcdsaddr1), baseu = kLcdBaseU.get(lcdsaddr1), basel = kLcdBaseL.get(lcdsaddr2);
    uint32_t pagewidth = kPageWidth.get(lcdsaddr3), offsize = kOffsize.get(lcdsaddr3);
    bool bswp = kBswp.in(lcdsaddr2), invert = kInvVd.in(lcdcon1);

    Frame f;
    f.width = (hozval + 1) * 4;
    f.height = lineval + 1;
    f.levels.resize(size_t(f.width) * f.height);

    uint64_t words_per_page = pagewidth / 2, skip = offsize / 2;
    std::optional<uint32_t> missing;
    // A word holds eight pixels, the first in its top four bits.
    const uint8_t flip = invert ? 15 : 0;
    for (size_t p = 0, n = 0; p < f.levels.size(); p += 8, ++n) {
        // Counts in words, then doubles to half-words. With PAGEWIDTH 80 and OFFSIZE 20, a page
        // has 40 words and the skip is 10, so word 40 lies at LCDBASEU + 100.
        uint64_t halfword = baseu + 2 * (n + n / words_per_page * skip);
        // Cutting the counter to 21 bits makes it wrap inside the bank: half-word 0x200000 becomes
        // 0 and the fetch goes on at the bank's start instead of carrying into LCDBANK.
        uint32_t address = (bank << 22) | (kLcdBaseU.get(static_cast<uint32_t>(halfword)) << 1);
        std::optional<uint32_t> fetched = memory_.read(address, 4);
        // Only the first failing address is kept for the report. The scan continues with zero
        // words, which show as level 0, or 15 with INVVD.
        if (!fetched && !missing) missing = address;
        uint32_t word = fetched ? *fetched : 0;
        if (bswp) word = byte_swapped(word);
        // The pixel total is a multiple of 4 but not necessarily of 8: one line of 324 pixels uses
        // only half of its 41st word.
        size_t pixels = std::min<size_t>(8, f.levels.size() - p);
        for (size_t k = 0; k < pixels; ++k) f.levels[p + k] = ((word >> (28 - 4 * k)) & 0xF) ^ flip;
    }
    if (missing) report_once(&Reporter::guest_error, "frame read at " + hex32(*missing) + ": no memory there");

    // Cut to 21 bits like LCDBASEL itself, so a frame that ends at the bank's end compares as 0. A
    // mismatch is only reported; the fetch above does not use LCDBASEL and the picture is still
    // returned.
    uint32_t end = kLcdBaseL.get(baseu + (pagewidth + offsize) * (lineval + 1));
    if (basel != end)
        report_once(&Reporter::hardware_rule, "LCDBASEL is " + hex32(basel) + "; the single-scan frame ends at " +
                                                  hex32(end) + " (LCDBASEU + (PAGEWIDTH + OFFSIZE) x (LINEVAL + 1))");
    return f;
}

}  // namespace vboard
