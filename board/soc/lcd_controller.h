// S3C44B0X LCD controller (0x01F00000): LCDCON1..3, LCDSADDR1..3, REDLUT,
// GREENLUT, BLUELUT, DP1_2 .. DP6_7, DITHMODE.
//
// The controller's DMA reads the frame from memory and drives it onto the
// panel lines. scan_out() makes that frame on demand from the current
// registers and memory, so a wrong value shows as a wrong picture:
// - the frame starts at LCDBANK:LCDBASEU (address bits 27..22 and 21..1); the
//   address counter counts in half-words within the 4 MB bank;
// - it has LINEVAL + 1 lines of (HOZVAL + 1) x 4 pixels (4-bit single scan),
//   taken from memory as one stream: after every PAGEWIDTH half-words the
//   counter skips OFFSIZE half-words, whether or not a display line ends
//   there;
// - 16 grey levels, 4 bits a pixel; the DMA fetches words, and each word's
//   eight pixels go out most significant nibble first; with BSWP the word's
//   bytes are swapped first, so the byte at the lowest address comes first,
//   its high nibble leading;
// - INVVD inverts the grey levels.
// There is no picture while ENVID is 0 or the controller's clock is off in
// CLKCON. In strict mode an LCDBASEL that is not the end of the single-scan
// frame is reported, and so is a write of a set-up register (any but LCDCON1,
// and LCDCON1 itself when it changes more than ENVID) while ENVID is set: the
// controller is set up with the video output off and ENVID set last. Each
// register is reported once until ENVID is set again.
//
// Timing: VCLK = MCLK / (2 x CLKVAL); a line takes (HOZVAL + 1) VCLKs plus the
// VLINE pulse, the VLINE-to-VCLK delay (4, 8, 12 or 16 MCLKs each) and
// LINEBLANK x 8 MCLKs; LINECNT (read only in LCDCON1) counts the lines of the
// current frame down from LINEVAL, computed from the clock since ENVID was set.
//
// Not modelled (reported, no picture): monochrome, 4-grey and colour modes,
// 4-bit dual and 8-bit single scan, inverted VCLK/VLINE/VFRAME polarities,
// self-refresh (LCDCON3), CLKVAL below 2, a frame not on word boundaries. The
// colour lookup tables and the dithering patterns (DP1_2 .. DP6_7 with four
// bits for each frame of their pattern, DITHMODE with 19) are kept as
// written, within the bits the chip has; grey levels 1..14 come out as the
// levels themselves, not as dithered frames.
// The VM rate (MMODE, MVAL) has no visible effect.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bus_master.h"
#include "clock.h"
#include "device.h"

namespace vboard {

class LcdController : public RegisterBlock {
public:
    static constexpr uint32_t kBase = 0x01F00000;
    static constexpr uint32_t kSize = 0x48;

    // The controller's DMA fetches the frame's words through `memory`;
    // `clock_running` tells whether CLKCON gives the controller its clock.
    LcdController(
        Reporter& reporter, const Clock& clock, BusMaster& memory,
        std::function<bool()> clock_running = [] { return true; });

    const char* name() const override { return "LCDC"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    void state(StateArchive& archive) override;

    // Grey levels 0..15 as the controller drives them, row by row from the top
    // left. Empty when there is no picture.
    struct Frame {
        unsigned width = 0, height = 0;
        std::vector<uint8_t> levels;
        bool empty() const { return levels.empty(); }
    };
    Frame scan_out();

    // MCLK cycles per frame for the current timing fields (0 without a picture).
    Cycles frame_period() const;

private:
    void on_write(uint32_t offset, uint32_t old, uint32_t value) override;
    uint32_t on_read(uint32_t offset, uint32_t value) override;
    // Why the registers give no picture, or an empty string.
    std::string unscannable() const;
    bool scanning() const { return unscannable().empty(); }
    // Reports a problem once per register setting: scan-out happens on demand,
    // as often as a front end asks.
    void report_once(void (Reporter::*kind)(const std::string&), const std::string& what);
    uint32_t line_count() const;
    void check_set_up(uint32_t offset, uint32_t value);

    const Clock& clock_;
    BusMaster& memory_;
    std::function<bool()> clock_running_;
    Cycles enabled_at_ = 0;         // when ENVID was last set
    uint32_t set_up_reported_ = 0;  // a bit per register (offset / 4) written with ENVID set since then
    std::vector<std::string> reported_;
};

}  // namespace vboard
