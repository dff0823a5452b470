// Test harness for the real firmware image on the virtual board: boot it, run
// it, read and write its variables by symbol, call its functions, feed the
// console and read what it printed. The board's own reports are collected
// rather than printed; a test fails on any report it did not expect.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "board.h"
#include "coverage.h"

namespace vboard::test {

class Firmware {
public:
    // The board's EEPROM starts erased and lives in memory only, unless
    // `config` gives it a content or a file.
    explicit Firmware(BoardConfig config = {.cycles_per_instruction = 5, .strict = true});
    ~Firmware();

    // Runs from reset until sys_init has returned to main.
    void boot();

    uint32_t sym(const std::string& name) const;
    uint32_t call(const std::string& function, const std::vector<uint32_t>& args = {},
                  Cycles timeout = from_ms(10'000));

    // Calls `function` and gives its result and the virtual time it took, in ms.
    uint32_t timed_call(const std::string& function, const std::vector<uint32_t>& args, double& ms);
    // Runs `what` on the board `after` from now, for instance while a call runs.
    void later(Cycles after, std::function<void()> what);

    // Patches the image in memory: `function` jumps on to `to`, or returns
    // at once, whoever calls it.
    void redirect(const std::string& function, uint32_t to);
    void return_at_once(const std::string& function);

    uint8_t var8(const std::string& name) { return board.read8(sym(name)); }
    uint16_t var16(const std::string& name) { return read16(sym(name)); }
    uint32_t var32(const std::string& name) { return board.read32(sym(name)); }
    void set_var8(const std::string& name, uint8_t v) { board.write8(sym(name), v); }
    void set_var16(const std::string& name, uint16_t v) { write16(sym(name), v); }

    // Memory by bytes, so that any alignment will do; half-words little-endian.
    uint16_t read16(uint32_t address);
    void write16(uint32_t address, uint16_t v);
    std::vector<uint8_t> read_bytes(uint32_t address, size_t count);
    void write_bytes(uint32_t address, std::span<const uint8_t> bytes);

    // Copies a NUL-terminated string into SDRAM scratch space and returns its address.
    uint32_t put_string(const std::string& s, uint32_t at = kScratch);
    std::string get_string(uint32_t address, size_t max = 1024);

    // Takes the first report so far that contains `text`, failing the test
    // when there is none; the destructor fails it on any report left, with
    // the counts of repeated reports that are still held back.
    ::testing::AssertionResult expect_report(const std::string& text);

    // Console output since the last call of this function, once the byte
    // that is still being sent has gone out.
    std::string take_console();

    static constexpr uint32_t kScratch = 0x0C600000;  // SDRAM the image does not use

    Board board;
    std::vector<std::string> reports;

private:
    size_t console_taken_ = 0;
    std::vector<std::unique_ptr<Event>> events_;
    // With VBOARD_COVERAGE_DIR set (make coverage), each board writes the
    // lines it ran there as it goes.
    std::unique_ptr<Coverage> coverage_;
};

}  // namespace vboard::test
