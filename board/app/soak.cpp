/*
 * Feeds the board random key, button and touch input up to a given time and tallies how the
 * firmware copes. Probes on functions called from main tell which state the program is in; when
 * that state stays the same for too long, the board is reset or power-cycled. SDRAM is compared
 * with an earlier snapshot to count changed bytes outside the known regions, and the tallies
 * become a text report once the run is over. Every random choice comes from one seeded generator,
 * so adding or reordering a draw alters all that follow it.
 */
#include "soak.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>

#include "../core/memory_map.h"

namespace vboard {

namespace {

constexpr uint32_t kFrameBuffer = 0x0C300000, kFrameBytes = 38400;
constexpr uint32_t kRecording = 0x0C700000, kRecordingBytes = 320000;
// The monitor's stacks grow down from 0x0C7F8F00 (SVC) and 0x0C7FFF00 (IRQ);
// the ISR slot table ends with the EINT0 slot at 0x0C7FFF84.
constexpr uint32_t kStacks = 0x0C780000, kStacksEnd = 0x0C7FFF88;
// A burst keeps one pace for this many inputs at most.
constexpr int kBurst = 40;

// The phone's states by the functions its main loop calls for them alone
// (drawing and clearing, which several steps share, tell nothing).
struct Step {
    const char* function;
    unsigned state;
};
// Every name here must be a symbol of the image, or the constructor throws. Several functions may
// share a state: going from muestraTeclaPulsada to cogeNumero stays in 3 and counts as no new
// visit.
constexpr Step kSteps[] = {
    {"pantalla_init", 0},
    {"sonidoInicial", 0},
    {"suenaColgar", 0},
    {"cambiaTiempo", 1},
    {"reproducirLlamada", 2},
    {"keypad_timeout_getchar", 2},
    {"reproducirContestador", 2},
    {"muestraTeclaPulsada", 3},
    {"cogeNumero", 3},
    {"borraTecla", 3},
    {"muestraTiempo", 4},
    {"muestraMenuAgenda", 6},
    {"ts_calibrate", 8},
    {"pantalla_paint_init", 8},
    {"paint", 8},
    {"grabarContestador", 9},
};

uint32_t symbol(const Board& board, const std::string& name) {
    auto it = board.image().symbols.find(name);
    if (it == board.image().symbols.end()) throw UserError("--soak: the image has no symbol " + name);
    return it->second;
}

}  // namespace

// The number must fill the whole text: "12" gives 12, while "12x", an empty text, a sign or a
// value beyond 64 bits gives nullopt.
std::optional<uint64_t> parse_seed(const std::string& text) {
    uint64_t seed = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, seed);
    if (error != std::errc() || at != end) return std::nullopt;
    return seed;
}

const Soak::Input Soak::kInputs[] = {
    {14, &Soak::key},
    {3, &Soak::chord},
    {3, &Soak::button},
    {4, &Soak::touch},
};

Soak::Soak(Board& board, uint64_t seed, Cycles stuck)
    : board_(board), cpu_(board.cpu()), random_(seed), stuck_(stuck), start_(board.now()), since_(board.now()) {
    // main's code runs up to the next symbol.
    loop_begin_ = symbol(board, "main");
    // Stays at the maximum if no symbol lies above main. The search takes the lowest address
    // strictly above main, so the map's order doesn't matter and another name for main's own
    // address is passed over.
    loop_end_ = UINT32_MAX;
    for (const auto& [name, address] : board.image().symbols)
        if (address > loop_begin_) loop_end_ = std::min(loop_end_, address);
    std::vector<uint32_t> entries;
    for (const Step& step : kSteps) entries.push_back(symbol(board, step.function));
    for (size_t n = 0; n < entries.size(); ++n)
        cpu_.add_probe(entries[n], [this, state = kSteps[n].state] {
            // On entry to a function r14 holds the return address, so this tells who called. Calls
            // from outside main are ignored, as they say nothing about the state of the main loop.
            uint32_t return_to = cpu_.reg(14);
            if (return_to >= loop_begin_ && return_to < loop_end_) entered(state);
        });
    // A chunk also owns the zero-filled space that follows its stored bytes, hence zero_size in
    // the end address.
    for (const ElfImage::Chunk& c : board.image().chunks)
        owned_.push_back({c.address, c.address + static_cast<uint32_t>(c.bytes.size()) + c.zero_size});
    owned_.push_back({kFrameBuffer, kFrameBuffer + kFrameBytes});
    owned_.push_back({kRecording, kRecording + kRecordingBytes});
    owned_.push_back({kStacks, kStacksEnd});
    // The reference for check_memory: whatever differs from this copy later counts as written.
    before_.assign(board.sdram(), board.sdram() + kSdramSize);
}

// The probes capture this, so they must be gone before the object is.
Soak::~Soak() { cpu_.remove_probes(); }

bool Soak::owned(uint32_t address) const {
    // The ranges are half-open: the end address itself is already outside.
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
    // Held by pointer so that the event handed to the clock keeps its address when the vector
    // grows. It must stay in pending_ until it has fired or been cancelled.
    pending_.push_back(std::make_unique<Event>("soak input", [what = std::move(what)](Cycles) { what(); }));
    board_.clock().schedule_in(*pending_.back(), after);
}

void Soak::key(bool fast) {
    int code = static_cast<int>(random_() % Keypad::kKeys);
    board_.keypad().press(code);
    // The hold is half of a fresh pause: 0.05 to 2.5 ms when fast, 40 to 750 ms otherwise. It is
    // drawn apart from the gap to the next input, so a key can still be down when the next one is
    // pressed.
    release_later(pause(fast) / 2 + 1, [this, code] { board_.keypad().release(code); });
}

void Soak::chord(bool fast) {
    // Both draws may give the same key, which is then pressed and released twice.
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
    // Still held from an earlier input, whose release is already scheduled. Nothing is sent,
    // though run counts the input all the same.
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
    // At least 2, so that the slide at hold / 2 comes strictly before the lift: a hold of 2 slides
    // at 1 and lifts at 2.
    Cycles hold = pause(fast) / 2 + 2;
    int to_column = column(random_), to_row = row(random_);
    release_later(hold / 2, [this, to_column, to_row] { board_.touch_panel().move(to_column, to_row); });
    release_later(hold, [this] { board_.touch_panel().untouch(); });
}

void Soak::entered(unsigned state) {
    // Entering the same state again must not touch since_, or a program that keeps repeating one
    // step would never count as stuck.
    if (state == state_) return;
    state_ = state;
    since_ = board_.now();
    // Hours count from the start of the soak: a visit 90 minutes in has index 1, which the report
    // prints as hour 2.
    size_t hour = static_cast<size_t>((since_ - start_) / kHour);
    if (summary_.visits.size() <= hour) summary_.visits.resize(hour + 1);
    ++summary_.visits[hour][state];
}

// What a person does with a phone that seems stuck: the reset button, or
// now and then the power switch.
void Soak::rescue() {
    ++summary_.rescued_from[state_];
    if (random_() % 4 == 0) {
        // Power-on clears SDRAM: what was written so far is judged first.
        check_memory();
        board_.power_on();
        // A new snapshot, or the bytes that power-on cleared would count as stray. A plain reset
        // keeps the old one.
        before_.assign(board_.sdram(), board_.sdram() + kSdramSize);
        ++summary_.power_cycles;
    } else {
        board_.reset();
        ++summary_.resets;
    }
    // Forgetting the state makes the first step after the restart a visit, even if it is the state
    // the board was stuck in.
    state_ = kNoState;
    since_ = board_.now();
}

// Finds only bytes whose value differs at this moment; one rewritten with its old value goes
// unseen. The stray count adds up over calls, while first_stray keeps the lowest address of the
// first call that found any.
void Soak::check_memory() {
    const uint8_t* now = board_.sdram();
    for (uint32_t k = 0; k < kSdramSize; ++k) {
        if (now[k] != before_[k] && !owned(kSdramBase + k)) {
            if (summary_.stray_bytes++ == 0) summary_.first_stray = kSdramBase + k;
        }
    }
}

void Soak::run(Cycles end) {
    bool fast = false;
    int left_in_burst = 0;
    Cycles next_input = board_.now() + pause(false);
    unsigned total = 0;
    for (const Input& i : kInputs) total += i.weight;
    while (board_.now() < end) {
        // Runs to whichever comes first: the end, the next input or the moment the state has
        // lasted too long.
        board_.run_until(std::min({end, next_input, since_ + stuck_}));
        if (board_.now() >= end) break;
        if (board_.now() >= since_ + stuck_) rescue();
        // Woken only for the rescue; the input planned earlier keeps its time.
        if (board_.now() < next_input) continue;
        if (left_in_burst-- <= 0) {
            // About one burst in four is fast, the others go at a person's pace.
            fast = random_() % 4 == 0;
            left_in_burst = 1 + static_cast<int>(random_() % kBurst);
        }
        // Picks a row in proportion to its weight. The weights add up to 24; a draw of 18 loses
        // 14, then 3, and the remaining 1 is below 3, so a button is sent.
        unsigned draw = static_cast<unsigned>(random_() % total), row = 0;
        while (draw >= kInputs[row].weight) draw -= kInputs[row++].weight;
        (this->*kInputs[row].send)(fast);
        ++summary_.inputs;
        next_input = board_.now() + pause(fast);
        // Releases that have happened are done with.
        std::erase_if(pending_, [](const std::unique_ptr<Event>& e) { return !e->pending(); });
    }
    // Events still waiting must leave the clock before clear destroys them, so an input held at
    // the end is not released.
    for (auto& e : pending_) board_.clock().cancel(*e);
    pending_.clear();
    // An hour without a single visit still has its line.
    summary_.length = std::min(board_.now(), end) - start_;  // the last instruction may end a little past it
    // Rounded up, so 90 minutes give two lines. The max keeps an hour that a visit just past the
    // end may have opened.
    summary_.visits.resize(
        std::max(summary_.visits.size(), static_cast<size_t>((summary_.length + kHour - 1) / kHour)));

    board_.reporter().flush();
    const Reporter& r = board_.reporter();
    summary_.reports = r.count(Reporter::Kind::GuestError) + r.count(Reporter::Kind::Unimplemented) +
                       r.count(Reporter::Kind::HardwareRule);
    const std::string& console = board_.console();
    for (size_t at = console.find("Fatal error"); at != std::string::npos; at = console.find("Fatal error", at + 1))
        ++summary_.fatal_traps;
    check_memory();
}

std::string Soak::report() const {
    auto state_name = [](unsigned state) {
        return state == kNoState ? std::string("start-up") : std::to_string(state);
    };
    std::string s = "soak: " + std::to_string(summary_.inputs) + " inputs; ";
    uint64_t rescues = summary_.resets + summary_.power_cycles;
    if (rescues == 0) {
        s += "no reset";
    } else {
        s += std::to_string(summary_.resets) + (summary_.resets == 1 ? " reset and " : " resets and ") +
             std::to_string(summary_.power_cycles) + (summary_.power_cycles == 1 ? " power cycle" : " power cycles") +
             " after " + std::to_string(stuck_ / from_ms(1000)) + " s in one state (";
        const char* sep = "";
        for (const auto& [state, times] : summary_.rescued_from) {
            s += sep + state_name(state) + ": " + std::to_string(times);
            sep = ", ";
        }
        s += ")";
    }
    s += "; " + std::to_string(summary_.fatal_traps) + " fatal traps; " + std::to_string(summary_.reports) +
         " board reports; " + std::to_string(summary_.stray_bytes) + " bytes written outside the firmware's memory";
    if (summary_.stray_bytes) s += ", the first at " + hex32(summary_.first_stray);

    // Every state a step is known by, and any other that was seen.
    std::set<unsigned> columns;
    // Taking the states from kSteps keeps a column for those never visited, which then show zeros.
    for (const Step& step : kSteps) columns.insert(step.state);
    for (const auto& hour : summary_.visits)
        for (const auto& [state, visits] : hour) columns.insert(state);
    char cell[32];
    s += "\nsoak: visits of each state per hour of virtual time\nsoak:  hour";
    for (unsigned state : columns) {
        std::snprintf(cell, sizeof cell, " %6u", state);
        s += cell;
    }
    for (size_t h = 0; h < summary_.visits.size(); ++h) {
        std::snprintf(cell, sizeof cell, "\nsoak: %5zu", h + 1);
        s += cell;
        for (unsigned state : columns) {
            auto it = summary_.visits[h].find(state);
            std::snprintf(cell, sizeof cell, " %6llu",
                          static_cast<unsigned long long>(it == summary_.visits[h].end() ? 0 : it->second));
            s += cell;
        }
    }
    // Marks a last hour that was cut short: after 90 minutes the second line ends with "(its first
    // 1800 s)".
    if (Cycles part = summary_.length % kHour; part != 0)
        s += "  (its first " + std::to_string(part / from_ms(1000)) + " s)";
    return s;
}

}  // namespace vboard
