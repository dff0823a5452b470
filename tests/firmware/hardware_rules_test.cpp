// In strict mode the board reports what works here but not on the chip.
#include "firmware.h"

namespace vboard::test {
namespace {

TEST(HardwareRules, UnalignedMemoryAccessesAreReported) {
    static const struct {
        uint32_t instruction;
        const char* report;
    } kCases[] = {
        {0xE5910000, "unaligned 4-byte read at 0x0C600001"},   // ldr  r0, [r1]
        {0xE1D100B0, "unaligned 2-byte read at 0x0C600001"},   // ldrh r0, [r1]
        {0xE5810000, "unaligned 4-byte write at 0x0C600001"},  // str  r0, [r1]
    };
    for (const auto& c : kCases) {
        Firmware fw;
        fw.boot();
        uint32_t code = Firmware::kScratch + 0x100;
        fw.board.write32(code, c.instruction);
        fw.board.write32(code + 4, 0xEAFFFFFE);  // b .
        fw.board.cpu().set_reg(1, Firmware::kScratch + 1);
        fw.board.cpu().set_pc(code);
        fw.board.run_for(from_us(100));
        EXPECT_TRUE(fw.expect_report(c.report));
    }
}

TEST(HardwareRules, AlignedAccessesAndTheFirmwaresOwnRunAreQuiet) {
    Firmware fw;
    fw.boot();
    fw.call("uart0_printf", {fw.put_string("%s %d\n"), fw.put_string("x", Firmware::kScratch + 0x80), 7});
    fw.call("lcd_puts", {0, 0, 15, fw.put_string("Hora")});
    fw.board.run_for(from_ms(100));
    EXPECT_TRUE(fw.reports.empty()) << fw.reports.front();
}

}  // namespace
}  // namespace vboard::test
