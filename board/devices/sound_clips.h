// The phone's sound clips, which the loader places in SDRAM before the image
// starts: 16-bit stereo samples, left first, at 31 250 frames/s, each of a
// fixed length at a fixed address. The board makes them itself: dual-tone
// key tones for the digits as a telephone keypad sounds them, one tone for
// the other keys and the hang-up, a start-up chime, a ringing cadence and a
// busy tone. Any of them can be replaced by a sound file, cut or padded with
// silence to the clip's length.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vboard {

class SoundClips {
public:
    static constexpr unsigned kRate = 31'250;
    static constexpr uint32_t kRegionBase = 0x0C400000;
    static constexpr uint32_t kRegionEnd = 0x0C570400;

    struct Place {
        const char* name;
        uint32_t address;
        uint32_t length;  // bytes
    };
    static constexpr size_t kClips = 14;

    SoundClips();

    // Throws UserError for an unknown name or a file that cannot be read.
    void replace(const std::string& name, const std::string& path);
    // Writes every clip into SDRAM, which starts at `sdram_base`.
    void place(uint8_t* sdram, uint32_t sdram_base) const;
    const std::vector<int16_t>& samples(size_t clip) const { return samples_[clip]; }

private:
    std::array<std::vector<int16_t>, kClips> samples_;
};

}  // namespace vboard
