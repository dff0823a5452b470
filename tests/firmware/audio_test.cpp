// The audio modules on the real image: IIS transfers over BDMA0, the L3
// bus and the codec, and the phone's sounds, watched from the codec's side.
#include <cctype>
#include <cstring>
#include <vector>

#include "firmware.h"

namespace vboard::test {
namespace {

constexpr uint32_t IISCON = 0x01D18000, IISPSR = 0x01D18008, IISMOD = 0x01D18004;
constexpr uint32_t BDISRC0 = 0x01F80004, BDICNT0 = 0x01F8000C, BDCCNT0 = 0x01F80018, INTMSK = 0x01E0000C;
constexpr uint32_t kMessage = 0x0C700000, kMessageBytes = 320000;
const std::string kIisState = "iis.cpp:_ZN12_GLOBAL__N_15stateE";
const std::string kCodecState = "uda1341ts.cpp:_ZN12_GLOBAL__N_15stateE";

class Audio : public ::testing::Test {
protected:
    void SetUp() override {
        fw.board.codec().on_output(
            [this](const int16_t* s, size_t frames) { out.insert(out.end(), s, s + 2 * frames); });
        fw.boot();
        fw.take_console();
    }
    Firmware fw;
    std::vector<int16_t> out;
};

TEST_F(Audio, InitLeavesTheInterfaceIdleAndTheCodecPoweredDown) {
    EXPECT_EQ(fw.board.read32(IISPSR), 0x77u);
    EXPECT_EQ(fw.board.read32(IISMOD), 0x009u);
    EXPECT_EQ(fw.board.read32(IISCON), 0u);
    EXPECT_EQ(fw.board.read32(0x0C7FFF64), fw.sym("isr_bdma0"));
    EXPECT_FALSE(fw.board.read32(INTMSK) & (1u << 17));
    Uda1341ts& codec = fw.board.codec();
    EXPECT_FALSE(codec.dac_powered() || codec.adc_powered());
    EXPECT_EQ(codec.status0(), 0x20);
    EXPECT_EQ(codec.de_emphasis(), 2u);
}

struct VolumeCase {
    uint32_t volume, code;
};

class Volume : public Audio, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(Volume, PlaySendsTheAttenuationCodeAndPowersDownAfter) {
    fw.call("uda1341ts_play", {Firmware::kScratch, 64, GetParam().volume});
    EXPECT_EQ(fw.board.codec().volume_code(), GetParam().code);
    EXPECT_EQ(fw.board.codec().status1(), 0x80) << "both converters down, still addressed to STATUS";
}

INSTANTIATE_TEST_SUITE_P(Cases, Volume, ::testing::Values(VolumeCase{63, 0}, VolumeCase{60, 3}, VolumeCase{0, 63}));

// The state byte while the transfer runs, and the converter that is on.
TEST_F(Audio, StateIsTwoWhilePlayingAndOneWhileRecording) {
    struct Seen {
        uint8_t state = 0;
        bool dac = false, adc = false;
    } seen;
    auto look = [&] {
        seen = {fw.board.read8(fw.sym(kCodecState)), fw.board.codec().dac_powered(), fw.board.codec().adc_powered()};
    };
    fw.later(from_ms(20), look);
    fw.call("uda1341ts_play", {Firmware::kScratch, 6400, 60});
    EXPECT_EQ(seen.state, 2);
    EXPECT_TRUE(seen.dac && !seen.adc);
    fw.later(from_ms(20), look);
    fw.call("uda1341ts_rec", {Firmware::kScratch, 6400});
    EXPECT_EQ(seen.state, 1);
    EXPECT_TRUE(seen.adc && !seen.dac);
    EXPECT_EQ(fw.call("uda1341ts_status"), 0u);
}

TEST_F(Audio, PlaybackOf6400BytesTakesAbout51Ms) {
    double ms;
    fw.timed_call("iis_putSamples", {Firmware::kScratch, 6400}, ms);
    EXPECT_NEAR(ms, 51.1, 0.3);
    EXPECT_EQ(fw.board.read32(IISCON) & 1, 0u) << "interface off";
    EXPECT_EQ(fw.var8(kIisState), 0);
    EXPECT_EQ(fw.board.read32(BDCCNT0) & 0xFFFFF, 0u);
}

// The L3 code rewrites PDATB whole and must give the LEDs their own levels.
TEST_F(Audio, L3TrafficLeavesTheLedsAsTheyWere) {
    for (int lit = 0; lit < 4; ++lit) {
        fw.call(lit & 1 ? "led_on" : "led_off", {'l'});
        fw.call(lit & 2 ? "led_on" : "led_off", {'r'});
        fw.call("uda1341ts_mute", {1});
        fw.call("uda1341ts_play", {Firmware::kScratch, 16, 60});
        EXPECT_EQ(fw.board.leds().lit(Leds::Which::Left), (lit & 1) != 0) << lit;
        EXPECT_EQ(fw.board.leds().lit(Leds::Which::Right), (lit & 2) != 0) << lit;
    }
    EXPECT_TRUE(fw.board.codec().muted());
}

struct ClipCase {
    const char* name;
    const char* function;
    uint32_t arg;
    uint32_t address, bytes;  // bytes 0: nothing plays
    friend void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }
};

class Clip : public Audio, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(Clip, PlaysItsBlock) {
    const ClipCase& c = GetParam();
    fw.board.write32(BDISRC0, 0);
    fw.board.write32(BDICNT0, 0);
    double ms;
    fw.timed_call(c.function, {c.arg}, ms);
    if (c.bytes == 0) {
        EXPECT_EQ(fw.board.read32(BDISRC0), 0u);
        EXPECT_LT(ms, 0.1);
        return;
    }
    EXPECT_EQ(fw.board.read32(BDISRC0), c.address | 0x50000000);
    EXPECT_EQ(fw.board.read32(BDICNT0) & 0xFFFFF, c.bytes);
    EXPECT_NEAR(ms, c.bytes / 4 / 31.25, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Cases, Clip,
                         ::testing::Values(ClipCase{"key0", "suenaTeclaPulsada", 0, 0x0C400000, 6400},
                                           ClipCase{"key9", "suenaTeclaPulsada", 9, 0x0C412000, 6400},
                                           ClipCase{"key10", "suenaTeclaPulsada", 10, 0x0C418000, 6400},
                                           ClipCase{"key15", "suenaTeclaPulsada", 15, 0x0C418000, 6400},
                                           ClipCase{"key16", "suenaTeclaPulsada", 16, 0, 0},
                                           ClipCase{"hang_up", "suenaColgar", 0, 0x0C418000, 6400},
                                           ClipCase{"busy", "suenaOcupado", 0, 0x0C56A000, 25600}),
                         [](const auto& info) { return std::string(info.param.name); });

// The output timeline holds every frame since power-on; a key tone comes out
// where it was played, as the clip holds it at full volume, less the eight
// half-words left in the FIFO, with silence before and after.
TEST_F(Audio, OutputHoldsTheToneAtItsTimeAndLength) {
    fw.set_var8("vol", 63);
    Cycles start = fw.board.now();
    fw.call("suenaTeclaPulsada", {5});
    fw.board.run_for(from_ms(10));
    fw.board.codec().flush();
    ASSERT_EQ(out.size(), 2 * (fw.board.now() / Uda1341ts::kFrameCycles));
    const std::vector<int16_t>& clip = fw.board.clips().samples(5);
    auto nonzero = [](const std::vector<int16_t>& v) {
        return static_cast<size_t>(std::find_if(v.begin(), v.end(), [](int16_t s) { return s != 0; }) - v.begin());
    };
    size_t first = nonzero(out) - nonzero(clip);  // the tone fades in from 0
    EXPECT_NEAR(static_cast<double>(first / 2), static_cast<double>(start / Uda1341ts::kFrameCycles), 40)
        << "within the L3 set-up before the transfer";
    for (size_t i = 0; i < out.size(); ++i) {
        bool in_tone = i >= first && i < first + clip.size() - 8;
        ASSERT_EQ(out[i], in_tone ? clip[i - first] : 0) << i;
    }
}

// The clips are read only on the board: a store or a recording into them is
// reported, by the instruction or the channel that made it.
TEST_F(Audio, WritesIntoTheClipsAreReported) {
    uint32_t at = Firmware::kScratch;
    for (uint32_t insn : {0xE3A01000u, 0xE5801000u, 0xE12FFF1Eu}) fw.board.write32(at, insn), at += 4;  // str 0, [r0]
    fw.board.call(Firmware::kScratch, {0x0C400010});
    EXPECT_TRUE(fw.expect_report("hardware rule: write into the sound-clip region 0x0C400000..0x0C5703FF"));
    fw.call("uda1341ts_rec", {0x0C56A000, 8});
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(fw.expect_report("DMA write into the sound-clip region"));
    fw.board.reporter().flush();
    EXPECT_TRUE(fw.expect_report("repeated 1 more time"));
}

struct LengthCase {
    const char* name;
    uint32_t lenght, stored;  // bytes asked for, bytes the recording fills
    friend void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }
};

class Length : public Audio, public ::testing::WithParamInterface<LengthCase> {};

// Lengths the DMA count cannot take as they are: none plays nothing, an odd
// byte is left out, and a length beyond the 20-bit count runs in parts.
TEST_P(Length, RecordingFillsWholeHalfWordsAndNothingBeyond) {
    const LengthCase& c = GetParam();
    uint8_t* buffer = fw.board.sdram() + (Firmware::kScratch - kSdramBase);
    std::memset(buffer, 0xEE, c.stored + 16);
    int next = 1;
    fw.board.codec().set_input([&](int16_t* s, size_t frames) {
        for (size_t i = 0; i < 2 * frames; ++i) s[i] = static_cast<int16_t>(next++ % 1000);
    });
    double ms;
    fw.timed_call("uda1341ts_rec", {Firmware::kScratch, c.lenght}, ms);
    EXPECT_NEAR(ms, c.stored / 4 / 31.25, 0.5 + c.stored / 400000.0);
    for (uint32_t i = 0; i < c.stored / 2; ++i) {
        int16_t v = static_cast<int16_t>(fw.read16(Firmware::kScratch + 2 * i));
        ASSERT_EQ(v, 2 * static_cast<int>((i + 1) % 1000)) << i;
    }
    for (uint32_t i = c.stored; i < c.stored + 16; ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, Length,
                         ::testing::Values(LengthCase{"none", 0, 0}, LengthCase{"odd", 7, 6},
                                           LengthCase{"beyond_the_count", 0x100004, 0x100004}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChannelCase {
    const char* name;
    uint32_t base, slot, bit;
    friend void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }
};

class Channel : public Audio, public ::testing::WithParamInterface<ChannelCase> {};

// Each channel's init clears its four set-up registers; open installs the
// handler and unmasks the channel, close masks it and puts its fatal trap back.
TEST_P(Channel, InitOpenAndClose) {
    const ChannelCase& c = GetParam();
    const std::string n = c.name;
    for (uint32_t r = 0; r < 16; r += 4) fw.board.write32(c.base + r, 0x00012340 + r);
    fw.call(n + "_init");
    for (uint32_t r = 0; r < 16; r += 4) EXPECT_EQ(fw.board.read32(c.base + r), 0u) << r;
    uint32_t handler = fw.sym("isr_bdma0");
    fw.call(n + "_open", {handler});
    EXPECT_EQ(fw.board.read32(c.slot), handler);
    EXPECT_EQ(fw.board.read32(INTMSK) & (c.bit | 1u << 26), 0u);
    fw.call(n + "_close");
    std::string upper = n;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
    EXPECT_EQ(fw.board.read32(c.slot), fw.sym("ISR_" + upper + "_dummy"));
    EXPECT_NE(fw.board.read32(INTMSK) & c.bit, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Channel,
                         ::testing::Values(ChannelCase{"bdma0", 0x01F80000, 0x0C7FFF64, 1u << 17},
                                           ChannelCase{"bdma1", 0x01F80020, 0x0C7FFF60, 1u << 16},
                                           ChannelCase{"zdma0", 0x01E80000, 0x0C7FFF6C, 1u << 19},
                                           ChannelCase{"zdma1", 0x01E80020, 0x0C7FFF68, 1u << 18}),
                         [](const auto& info) { return std::string(info.param.name); });

struct VolumeStep {
    uint8_t from;
    uint32_t button;
    uint8_t to;
};

// Steps of 5, down to 0 and up to 62; other codes leave it; each change is
// printed half a second later.
TEST_F(Audio, CambiaVolumenStepsAndPrints) {
    static const VolumeStep kSteps[] = {{60, 0x80, 62}, {3, 0x40, 0}, {60, 0x20, 60}, {10, 0x40, 5}, {57, 0x80, 62}};
    for (const VolumeStep& s : kSteps) {
        fw.set_var8("vol", s.from);
        double ms;
        fw.timed_call("cambiaVolumen", {s.button}, ms);
        EXPECT_EQ(fw.var8("vol"), s.to);
        EXPECT_EQ(fw.take_console(), std::to_string(s.to) + "\n\r");
        EXPECT_NEAR(ms, 500, 2);
    }
}

// The answering machine: what the codec converts is stored, and played back
// unchanged at full volume, up to the last eight half-words, which stay in
// the transmit FIFO when the transfer ends.
TEST_F(Audio, RecordedMessagePlaysBackExactly) {
    int next = 0;
    fw.board.codec().set_input([&](int16_t* s, size_t frames) {
        for (size_t i = 0; i < 2 * frames; ++i) s[i] = static_cast<int16_t>(next++ % 8000 - 4000);
    });
    fw.board.write32(kMessage + kMessageBytes, 0x5A5A5A5A);
    fw.call("grabarContestador");
    std::vector<int16_t> recorded(kMessageBytes / 2);
    for (size_t i = 0; i < recorded.size(); ++i) {
        recorded[i] = static_cast<int16_t>(fw.read16(kMessage + 2 * static_cast<uint32_t>(i)));
        ASSERT_EQ(recorded[i], 2 * (static_cast<int>(i) % 8000 - 4000)) << "+6 dB input gain, sample " << i;
    }
    EXPECT_EQ(fw.board.read32(kMessage + kMessageBytes), 0x5A5A5A5Au) << "nothing beyond the region";

    fw.set_var8("vol", 63);
    fw.board.codec().flush();
    size_t from = out.size();
    fw.call("reproducirContestador");
    fw.board.codec().flush();
    std::vector<int16_t> played(out.begin() + static_cast<long>(from), out.end());
    auto first = std::find_if(played.begin(), played.end(), [](int16_t s) { return s != 0; });
    ASSERT_NE(first, played.end());
    // The recording starts at -8000; the frames before it are silence.
    size_t start = static_cast<size_t>(first - played.begin());
    ASSERT_GE(played.size(), start + recorded.size() - 8);
    for (size_t i = 0; i + 8 < recorded.size(); ++i) ASSERT_EQ(played[start + i], recorded[i]) << i;
}

}  // namespace
}  // namespace vboard::test
