/*
 * Drives a loaded firmware image from a test: functions and variables are found by symbol name,
 * then run or accessed on the board at that address. The board's reports pass through a sink into
 * one list, from which expect_report takes those a test provokes and the destructor fails on the
 * rest. Timed inputs are scheduled on the board's clock and owned here until destruction. Calls
 * that rely on what sys_init sets up need boot first.
 */
#include "firmware.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace vboard::test {

Firmware::Firmware(BoardConfig config) : board(config) {
    board.reporter().set_sink([this](const std::string& line) { reports.push_back(line); });
    board.load(FIRMWARE_ELF);
    if (std::getenv("VBOARD_COVERAGE_DIR"))
        coverage_ = std::make_unique<Coverage>(board, DebugInfo::read(FIRMWARE_ELF));
}

Firmware::~Firmware() {
    for (auto& e : events_) board.clock().cancel(*e);
    // Flushing can add lines to `reports` through the sink, so it has to come before the loop.
    board.reporter().flush();
    for (const std::string& r : reports) ADD_FAILURE() << "unexpected report: " << r;
    if (!coverage_) return;
    static int boards = 0;
    try {
        coverage_->write(std::string(std::getenv("VBOARD_COVERAGE_DIR")) + "/firmware-" + std::to_string(::getpid()) +
                         "-" + std::to_string(++boards) + ".info");
    } catch (const UserError& e) {
        // An exception leaving a destructor would end the whole test program, so this one becomes
        // a test failure.
        ADD_FAILURE() << e.what();
    }
}

::testing::AssertionResult Firmware::expect_report(const std::string& text) {
    for (auto it = reports.begin(); it != reports.end(); ++it)
        if (it->find(text) != std::string::npos) {
            reports.erase(it);
            return ::testing::AssertionSuccess();
        }
    auto failure = ::testing::AssertionFailure() << "no report contains \"" << text << "\"";
    for (const std::string& r : reports) failure << "\n  " << r;
    return failure;
}

void Firmware::boot() {
    ASSERT_TRUE(board.run_to(sym("sys_init"), from_ms(100))) << "sys_init never entered";
    // On entry r14 still holds the return address; the function's own calls would overwrite it.
    uint32_t back = board.cpu().reg(14);
    ASSERT_TRUE(board.run_to(back, from_ms(5000))) << "sys_init did not return";
}

uint32_t Firmware::sym(const std::string& name) const {
    auto it = board.image().symbols.find(name);
    if (it == board.image().symbols.end()) throw std::runtime_error("no symbol " + name + " in the image");
    return it->second;
}

uint32_t Firmware::call(const std::string& function, const std::vector<uint32_t>& args, Cycles timeout) {
    return board.call(sym(function), args, timeout);
}

uint32_t Firmware::timed_call(const std::string& function, const std::vector<uint32_t>& args, double& ms) {
    Cycles start = board.now();
    uint32_t result = call(function, args);
    ms = to_seconds(board.now() - start) * 1000;
    return result;
}

void Firmware::later(Cycles after, std::function<void()> what) {
    // Held by pointer, so an event already scheduled keeps its address when the vector grows.
    events_.push_back(std::make_unique<Event>("test input", [what = std::move(what)](Cycles) { what(); }));
    board.clock().schedule_in(*events_.back(), after);
}

void Firmware::redirect(const std::string& function, uint32_t to) {
    // In ARM state pc reads 8 bytes ahead, so this loads the word at function + 4, where `to` is
    // stored. The patch takes the function's first 8 bytes and leaves lr alone, so the target
    // returns straight to the original caller.
    board.write32(sym(function), 0xE51FF004);  // ldr pc, [pc, #-4]
    board.write32(sym(function) + 4, to);
}

void Firmware::return_at_once(const std::string& function) {
    // r0 is left as it was, so the caller sees its first argument as the result.
    board.write32(sym(function), 0xE12FFF1E);  // bx lr
}

uint16_t Firmware::read16(uint32_t address) {
    return static_cast<uint16_t>(board.read8(address) | board.read8(address + 1) << 8);
}

void Firmware::write16(uint32_t address, uint16_t v) {
    board.write8(address, v & 0xFF);
    board.write8(address + 1, v >> 8);
}

std::vector<uint8_t> Firmware::read_bytes(uint32_t address, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = board.read8(address + static_cast<uint32_t>(i));
    return bytes;
}

void Firmware::write_bytes(uint32_t address, std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) board.write8(address + static_cast<uint32_t>(i), bytes[i]);
}

// Needs s.size() + 1 bytes at `at`. With the default address, a later call overwrites the earlier
// string.
uint32_t Firmware::put_string(const std::string& s, uint32_t at) {
    for (size_t i = 0; i < s.size(); ++i) board.write8(at + i, static_cast<uint8_t>(s[i]));
    board.write8(at + s.size(), 0);
    return at;
}

std::string Firmware::get_string(uint32_t address, size_t max) {
    std::string s;
    for (size_t i = 0; i < max; ++i) {
        uint8_t c = board.read8(address + i);
        if (!c) break;
        s += static_cast<char>(c);
    }
    return s;
}

std::string Firmware::take_console() {
    // The last byte written is still on the line for one character time.
    board.run_for(from_us(200));
    // Read only after the run above, so that a byte finished during it is included.
    std::string s = board.console().substr(console_taken_);
    console_taken_ = board.console().size();
    return s;
}

}  // namespace vboard::test
