// The board's compute-bound benchmark for QEMU's Versatile/PB machine: the
// C library's vsnprintf, built as the firmware builds it, on the same format
// and arguments, as many times as QEMU's loader device says. The virtual
// clock between the first and the last call, read from timer 1 of the
// machine's SP804 at 1 MHz, gives the instructions that ran: with -icount
// shift=0 one instruction is one nanosecond.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Outside the image, whose loading would clear it: QEMU's loader device puts
// the number of calls here.
constexpr uintptr_t kCalls = 0x700000;

constexpr uintptr_t kTimer = 0x101E2000;  // SP804, timer 1
volatile uint32_t& reg(uintptr_t offset) { return *reinterpret_cast<volatile uint32_t*>(kTimer + offset); }

alignas(4096) char buffer[0x8000];
constexpr char kConversion[] = "%10d %08x|";
alignas(4096) char format[40 * (sizeof kConversion - 1) + 1];
alignas(4096) uint32_t args[80];

// Semihosting SYS_WRITE0: a NUL-terminated line to QEMU's standard error.
void write0(const char* text) {
    register int op asm("r0") = 0x04;
    register const char* arg asm("r1") = text;
    asm volatile("svc 0x123456" : "+r"(op) : "r"(arg) : "memory");
}

int format_once() {
    // On this ABI a va_list is one pointer to the arguments, as the board's side passes it.
    va_list ap;
    void* at = args;
    std::memcpy(&ap, &at, sizeof at);
    return vsnprintf(buffer, sizeof buffer, format, ap);
}

}  // namespace

extern "C" void workload() {
    for (int i = 0; i < 40; ++i) std::memcpy(format + i * (sizeof kConversion - 1), kConversion, sizeof kConversion);
    for (uint32_t i = 0; i < 80; ++i) args[i] = 0x9E3779B9u * (i + 1);
    format_once();  // as on the board's side, one call before the counted ones
    reg(0x00) = 0xFFFFFFFF;  // load
    reg(0x08) = 0x82;        // enabled, free-running, 32-bit, no prescaler
    uint32_t start = reg(0x04);
    for (uint32_t i = 0, n = *reinterpret_cast<volatile uint32_t*>(kCalls); i < n; ++i) format_once();
    uint32_t ticks = start - reg(0x04);
    char line[64];
    std::snprintf(line, sizeof line, "microseconds %lu\n", static_cast<unsigned long>(ticks));
    write0(line);
}
