// Prints how fast the virtual board runs the firmware:
//  - emulated MIPS of a compute-bound firmware routine (the C library's
//    formatter that lcd_printf and uart0_printf use) on the full board, and of
//    the same code on bare Unicorn without any hook, and their ratio;
//  - the real-time factor (virtual seconds per wall second) of booting and
//    idling for 10 virtual seconds, with idle loops skipped and run.
#include <unicorn/unicorn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "board.h"
#include "memory_map.h"

using namespace vboard;
using Wall = std::chrono::steady_clock;

namespace {

constexpr uint32_t kBuffer = 0x0C600000, kFormat = 0x0C610000, kArgs = 0x0C611000, kOutSize = 0x8000;
constexpr int kCalls = 400;

double seconds_since(Wall::time_point t) { return std::chrono::duration<double>(Wall::now() - t).count(); }

// vsnprintf(buf, size, fmt, ap): on this ABI va_list is one pointer to the
// arguments, passed in r3.
void write_workload(uint8_t* sdram) {
    std::string fmt;
    for (int i = 0; i < 40; ++i) fmt += "%10d %08x|";
    std::memcpy(sdram + (kFormat - kSdramBase), fmt.c_str(), fmt.size() + 1);
    for (uint32_t i = 0; i < 80; ++i) {
        uint32_t v = 0x9E3779B9u * (i + 1);
        std::memcpy(sdram + (kArgs - kSdramBase) + 4 * i, &v, 4);
    }
}

struct Figures {
    double seconds;
    uint64_t instructions;
};

Figures on_board(const std::string& image, uint32_t vsnprintf_at) {
    Board board;
    board.reporter().set_sink([](const std::string&) {});
    board.load(image);
    board.run_for(from_ms(10));
    write_workload(board.sdram());
    board.call(vsnprintf_at, {kBuffer, kOutSize, kFormat, kArgs});  // translate the code first
    uint64_t before = board.cpu().instructions();
    auto t = Wall::now();
    for (int i = 0; i < kCalls; ++i) board.call(vsnprintf_at, {kBuffer, kOutSize, kFormat, kArgs});
    return {seconds_since(t), board.cpu().instructions() - before};
}

double on_bare_unicorn(const std::string& image, uint32_t vsnprintf_at) {
    ElfImage img = ElfImage::read(image, kSdramBase, kSdramSize);
    std::vector<uint8_t> sdram(kSdramSize, 0);
    for (const auto& c : img.chunks) std::copy(c.bytes.begin(), c.bytes.end(), sdram.begin() + (c.address - kSdramBase));
    write_workload(sdram.data());
    uc_engine* uc = nullptr;
    uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc);
    uc_ctl_set_cpu_model(uc, UC_CPU_ARM_TI925T);
    uc_mem_map_ptr(uc, kSdramBase, kSdramSize, UC_PROT_ALL, sdram.data());
    constexpr uint32_t kReturn = 0x0C7F0000;  // nothing lives there: the run ends on reaching it
    Wall::time_point t;
    for (int i = -1; i < kCalls; ++i) {  // the first call translates the code
        if (i == 0) t = Wall::now();
        uint32_t regs[] = {kBuffer, kOutSize, kFormat, kArgs, 0x0C7E0000, kReturn};
        int ids[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_SP, UC_ARM_REG_LR};
        for (int r = 0; r < 6; ++r) uc_reg_write(uc, ids[r], &regs[r]);
        uc_err err = uc_emu_start(uc, vsnprintf_at, kReturn, 0, 0);
        if (err != UC_ERR_OK) {
            std::fprintf(stderr, "bare unicorn: %s\n", uc_strerror(err));
            break;
        }
    }
    double s = seconds_since(t);
    uc_close(uc);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    std::string image = argv[1];
    try {
        ElfImage img = ElfImage::read(image, kSdramBase, kSdramSize);
        auto it = img.symbols.find("vsnprintf");
        if (it == img.symbols.end()) {
            std::fprintf(stderr, "%s: no vsnprintf in the image\n", image.c_str());
            return 2;
        }
        Figures board = on_board(image, it->second);
        double bare = on_bare_unicorn(image, it->second);
        double board_mips = board.instructions / board.seconds / 1e6;
        double bare_mips = board.instructions / bare / 1e6;
        std::printf("compute-bound firmware loop (vsnprintf, %d calls, %.1f M instructions)\n", kCalls,
                    board.instructions / 1e6);
        std::printf("  full board:        %8.1f MIPS\n", board_mips);
        std::printf("  bare Unicorn:      %8.1f MIPS\n", bare_mips);
        std::printf("  board / bare:      %8.2f\n", board_mips / bare_mips);

        for (bool skip : {true, false}) {
            BoardConfig config;
            config.idle_skip = skip;
            Board idle(config);
            idle.reporter().set_sink([](const std::string&) {});
            auto t = Wall::now();
            idle.load(image);
            idle.run_for(from_ms(10'000));
            double s = seconds_since(t);
            std::printf("boot and idle for 10 virtual seconds, idle loops %s: %.3f s wall, real-time factor %.1f\n",
                        skip ? "skipped" : "run", s, 10.0 / s);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
