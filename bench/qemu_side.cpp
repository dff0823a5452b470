#include "qemu_side.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vboard::bench {
namespace {

// Versatile/PB with the board's CPU model (the ARMv4T TI925T), TCG with one
// instruction a nanosecond of virtual time; the workload's count goes in at
// 0x700000 and its report comes back through semihosting.
std::string command(uint32_t calls, const std::string& extra) {
    return "QEMU_AUDIO_DRV=none qemu-system-arm -M versatilepb -cpu ti925t -m 128M -nographic -monitor none "
           "-serial none -semihosting-config enable=on,target=native -icount shift=0 " +
           extra + " -kernel '" QEMU_IMAGE "' -device loader,addr=0x700000,data=" + std::to_string(calls) +
           ",data-len=4 2>&1";
}

// Runs QEMU; gives its wall time, and the microseconds of virtual time the
// workload counted (or -1 when it did not report).
double run(uint32_t calls, long& microseconds, const std::string& extra = "") {
    auto t = std::chrono::steady_clock::now();
    std::FILE* out = popen(command(calls, extra).c_str(), "r");
    microseconds = -1;
    if (!out) return 0;
    char line[256];
    while (std::fgets(line, sizeof line, out)) std::sscanf(line, "microseconds %ld", &microseconds);
    pclose(out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Instructions of one call, exactly: QEMU traced one instruction a block,
// one call against none.
long traced_per_call() {
    const std::string log = (std::filesystem::temp_directory_path() / "vboard-bench-qemu.log").string();
    long count[2] = {0, 0}, unused;
    for (uint32_t calls : {0u, 1u}) {
        run(calls, unused, "-singlestep -d exec,nochain -D '" + log + "'");
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) count[calls] += line.rfind("Trace", 0) == 0;
    }
    std::filesystem::remove(log);
    return count[1] - count[0];
}

}  // namespace

void qemu_side(double board_mips, uint64_t board_per_call) {
    if (std::system("command -v qemu-system-arm >/dev/null 2>&1") != 0) {
        std::printf("the same work on QEMU: skipped, qemu-system-arm is not installed (make qemu installs it)\n");
        return;
    }
    constexpr uint32_t kCalls = 40000;
    constexpr int kTurns = 5;
    double empty = 1e9, full = 1e9;
    long microseconds = -1, none;
    for (int turn = 0; turn < kTurns; ++turn) {
        empty = std::min(empty, run(0, none));
        full = std::min(full, run(kCalls, microseconds));
    }
    long per_call = traced_per_call();
    if (microseconds < 0 || per_call <= 0) {
        std::printf("the same work on QEMU: skipped, the workload did not report (%s)\n", QEMU_IMAGE);
        return;
    }
    double mips = double(per_call) * kCalls / (full - empty) / 1e6;
    std::printf("the same work on QEMU (versatilepb, -cpu ti925t, TCG, -icount shift=0, %u calls, fastest of %d "
                "turns, start-up taken off)\n",
                kCalls, kTurns);
    std::printf("  %-44s %9ld %-6s  %-22s %9llu\n", "instructions a call on QEMU (traced)", per_call, "",
                "on the board", static_cast<unsigned long long>(board_per_call));
    std::printf("  %-44s %9.0f\n", "the same from QEMU's virtual clock", 1000.0 * microseconds / kCalls);
    std::printf("  %-44s %9.1f %-6s  %-22s %9.1f %s\n", "QEMU", mips, "MIPS", "full board", board_mips, "MIPS");
    std::printf("  %-44s %9.2f\n", "board / QEMU", board_mips / mips);
}

}  // namespace vboard::bench
