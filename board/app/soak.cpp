#include "soak.h"

#include <cstring>

#include "../core/memory_map.h"

namespace vboard {

namespace {

constexpr uint32_t kFrameBuffer = 0x0C300000, kFrameBytes = 38400;
constexpr uint32_t kRecording = 0x0C700000, kRecordingBytes = 320000;
// The monitor's stacks grow down from 0x0C7F8F00 (SVC) and 0x0C7FFF00 (IRQ);
// the ISR slot table ends with the EINT0 slot at 0x0C7FFF84.
constexpr uint32_t kStacks = 0x0C780000, kStacksEnd = 0x0C7FFF88;
constexpr Cycles kSampleEvery = kMclkHz / 200;  // 5 ms
// A burst keeps one pace for this many inputs at most.
constexpr int kBurst = 40;

}  // namespace

const Soak::Input Soak::kInputs[] = {
    {14, &Soak::key},
    {3, &Soak::chord},
    {3, &Soak::button},
    {4, &Soak::touch},
};

Soak::Soak(Board& board, uint64_t seed) : board_(board), random_(seed) {
    auto it = board.image().symbols.find("estado");
    if (it == board.image().symbols.end()) throw UserError("--soak: the image has no symbol estado");
    estado_ = it->second;
    for (const ElfImage::Chunk& c : board.image().chunks)
        owned_.push_back({c.address, c.address + static_cast<uint32_t>(c.bytes.size()) + c.zero_size});
    owned_.push_back({kFrameBuffer, kFrameBuffer + kFrameBytes});
    owned_.push_back({kRecording, kRecording + kRecordingBytes});
    owned_.push_back({kStacks, kStacksEnd});
    before_.assign(board.sdram(), board.sdram() + kSdramSize);
}

bool Soak::owned(uint32_t address) const {
    for (const auto& [first, end] : owned_)
        if (address >= first && address < end) return true;
    return false;
}

Cycles Soak::pause(bool fast) {
    // Fast: 0.1 to 5 ms; a person: 80 ms to 1.5 s.
    std::uniform_int_distribution<Cycles> d(fast ? from_us(100) : from_ms(80), fast ? from_ms(5) : from_ms(1500));
    return d(random_);
}

void Soak::release_later(Cycles after, std::function<void()> what) {
    pending_.push_back(std::make_unique<Event>([what = std::move(what)](Cycles) { what(); }));
    board_.clock().schedule_in(*pending_.back(), after);
}

void Soak::key(bool fast) {
    int code = static_cast<int>(random_() % Keypad::kKeys);
    board_.keypad().press(code);
    release_later(pause(fast) / 2 + 1, [this, code] { board_.keypad().release(code); });
}

void Soak::chord(bool fast) {
    int a = static_cast<int>(random_() % Keypad::kKeys), b = static_cast<int>(random_() % Keypad::kKeys);
    board_.keypad().press(a);
    board_.keypad().press(b);
    release_later(pause(fast) / 2 + 1, [this, a, b] {
        board_.keypad().release(a);
        board_.keypad().release(b);
    });
}

void Soak::button(bool fast) {
    int which = 1 + static_cast<int>(random_() % 2);
    if (board_.buttons().pressed(which)) return;
    board_.buttons().press(which);
    release_later(pause(fast) / 2 + 1, [this, which] { board_.buttons().release(which); });
}

// A touch somewhere on the screen that slides somewhere else halfway
// through and lifts; one finger at a time.
void Soak::touch(bool fast) {
    if (board_.touch_panel().touched()) return;
    std::uniform_int_distribution<int> column(0, TouchPanel::kColumns - 1), row(0, TouchPanel::kRows - 1);
    board_.touch_panel().touch(column(random_), row(random_));
    Cycles hold = pause(fast) / 2 + 2;
    int to_column = column(random_), to_row = row(random_);
    release_later(hold / 2, [this, to_column, to_row] { board_.touch_panel().move(to_column, to_row); });
    release_later(hold, [this] { board_.touch_panel().untouch(); });
}

void Soak::sample() { ++summary_.states[board_.read8(estado_)]; }

void Soak::run(Cycles end) {
    bool fast = false;
    int left_in_burst = 0;
    Cycles next_input = board_.now() + pause(false);
    unsigned total = 0;
    for (const Input& i : kInputs) total += i.weight;
    while (board_.now() < end) {
        Cycles until = std::min({end, next_input, board_.now() + kSampleEvery});
        board_.run_until(until);
        sample();
        if (board_.now() < next_input || board_.now() >= end) continue;
        if (left_in_burst-- <= 0) {
            fast = random_() % 4 == 0;
            left_in_burst = 1 + static_cast<int>(random_() % kBurst);
        }
        unsigned draw = static_cast<unsigned>(random_() % total), row = 0;
        while (draw >= kInputs[row].weight) draw -= kInputs[row++].weight;
        (this->*kInputs[row].send)(fast);
        ++summary_.inputs;
        next_input = board_.now() + pause(fast);
        // Releases that have happened are done with.
        std::erase_if(pending_, [](const std::unique_ptr<Event>& e) { return !e->pending(); });
    }
    for (auto& e : pending_) board_.clock().cancel(*e);
    pending_.clear();

    board_.reporter().flush();
    const Reporter& r = board_.reporter();
    summary_.reports = r.count(Reporter::Kind::GuestError) + r.count(Reporter::Kind::Unimplemented) +
                       r.count(Reporter::Kind::HardwareRule);
    const std::string& console = board_.console();
    for (size_t at = console.find("Fatal error"); at != std::string::npos; at = console.find("Fatal error", at + 1))
        ++summary_.fatal_traps;
    const uint8_t* now = board_.sdram();
    for (uint32_t k = 0; k < kSdramSize; ++k) {
        if (now[k] != before_[k] && !owned(kSdramBase + k)) {
            if (summary_.stray_bytes++ == 0) summary_.first_stray = kSdramBase + k;
        }
    }
}

std::string Soak::report() const {
    std::string s = "soak: " + std::to_string(summary_.inputs) + " inputs; states";
    for (const auto& [state, samples] : summary_.states)
        s += " " + std::to_string(state) + " (" + std::to_string(samples) + ")";
    s += "; " + std::to_string(summary_.fatal_traps) + " fatal traps; " + std::to_string(summary_.reports) +
         " board reports; " + std::to_string(summary_.stray_bytes) + " bytes written outside the firmware's memory";
    if (summary_.stray_bytes) s += ", the first at " + hex32(summary_.first_stray);
    return s;
}

}  // namespace vboard
