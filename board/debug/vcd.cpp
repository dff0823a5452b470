/*
 * Works in two stages: the constructor writes the declarations and starting levels, then hooks on
 * the ports, the IIC controller and the keypad's bus reads feed change(). Signals are addressed by
 * index in signals_, so the order of declaration must agree with pin_index() and the stored start
 * positions. change() drops repeated levels and writes a time stamp only when time has moved.
 * close() reports write failures, which the destructor does not.
 */
#include "vcd.h"

#include <cerrno>
#include <cstring>

#include "elf_image.h"
#include "gdb_packet.h"
#include "outputs.h"

namespace vboard {
namespace {

constexpr uint64_t kPicosecondsPerCycle = 1'000'000'000'000 / kMclkHz;
// An exact division keeps the time stamps whole, with no rounding error that would grow over a
// long run.
static_assert(kPicosecondsPerCycle * kMclkHz == 1'000'000'000'000);

// Short identifiers from the printable characters, as VCD allows.
std::string identifier(size_t n) {
    std::string id;
    // Base 94, lowest digit first: 0 gives !, 93 gives ~ and 94 needs two characters, !". Testing
    // at the end gives 0 its one character.
    do {
        id += static_cast<char>('!' + n % 94);
        n /= 94;
    } while (n);
    return id;
}

}  // namespace

size_t Vcd::pin_index(Port port, int pin) const {
    // Counts the pins of the ports before this one, matching the constructor's nested loops; pins
    // come first in signals_, so no start position is added.
    size_t i = 0;
    for (int p = 0; p < static_cast<int>(port); ++p) i += static_cast<size_t>(IoPorts::pin_count(Port(p)));
    return i + static_cast<size_t>(pin);
}

Vcd::Vcd(Board& board, const std::string& path, const std::string& selection) : board_(board), path_(path) {
    std::vector<std::string> wanted;
    if (!selection.empty()) wanted = gdb::split(selection, ',');
    std::vector<bool> used(wanted.size());
    std::string header = "$version vboard $end\n$timescale 1 ps $end\n$scope module board $end\n", group;
    auto scope = [&](const char* name) {
        if (!group.empty()) header += "$upscope $end\n";
        group = name;
        header += std::string("$scope module ") + name + " $end\n";
    };
    // A signal the selection leaves out keeps its place without an identifier.
    size_t declared = 0;
    auto declare = [&](const std::string& name, bool value) {
        bool selected = wanted.empty();
        // Runs through all the names without stopping, so in "pins,PB9" both count as used.
        for (size_t i = 0; i < wanted.size(); ++i)
            if (wanted[i] == group || wanted[i] == name) selected = used[i] = true;
        signals_.push_back({selected ? identifier(declared++) : "", value});
        if (selected) header += "$var wire 1 " + signals_.back().id + " " + name + " $end\n";
    };
    scope("pins");
    for (int p = 0; p < IoPorts::kPorts; ++p)
        for (int pin = 0; pin < IoPorts::pin_count(Port(p)); ++pin)
            declare(std::string("P") + static_cast<char>('A' + p) + std::to_string(pin),
                    board_.ports().level(Port(p), pin));
    scope("leds");
    leds_ = signals_.size();
    declare("left", board_.leds().lit(Leds::Which::Left));
    declare("right", board_.leds().lit(Leds::Which::Right));
    scope("keypad");
    keypad_ = signals_.size();
    // No keypad read has been seen yet, so the lines start high: no row selected, no key closed.
    for (int r = 1; r <= 4; ++r) declare("row" + std::to_string(r), true);
    for (int c = 1; c <= 4; ++c) declare("column" + std::to_string(c), true);
    scope("iic");
    iic_ = signals_.size();
    declare("scl", true);
    declare("sda", true);
    // Checked before the file is opened, so a mistyped name does not overwrite an existing dump.
    for (size_t i = 0; i < wanted.size(); ++i)
        if (!used[i])
            throw UserError("--vcd-signals: no signal or group '" + wanted[i] +
                            "' (groups pins, leds, keypad, iic; signals such as PB9, left, row1, column4, scl)");

    out_ = std::fopen(path.c_str(), "w");
    if (!out_) throw UserError("--vcd: cannot write " + path + ": " + std::strerror(errno));
    std::fprintf(out_, "%s$upscope $end\n$upscope $end\n$enddefinitions $end\n#%llu\n$dumpvars\n", header.c_str(),
                 static_cast<unsigned long long>(board_.now() * kPicosecondsPerCycle));
    for (const Signal& s : signals_)
        if (!s.id.empty()) std::fprintf(out_, "%d%s\n", s.value ? 1 : 0, s.id.c_str());
    std::fprintf(out_, "$end\n");
    // The header's stamp covers this moment, so changes in the same cycle need no new one.
    written_ = board_.now();

    pin_listener_ = board_.ports().listen([this](Port port, int pin, bool level) {
        change(pin_index(port, pin), level);
        if (port == Port::B) {
            // Looked up again on any port B change; change() ignores an LED that stayed as it was.
            change(leds_, board_.leds().lit(Leds::Which::Left));
            change(leds_ + 1, board_.leds().lit(Leds::Which::Right));
        }
    });
    // The IIC lines as the controller drives them, SCL's and SDA's own levels
    // (their pins PF0/PF1 are in the IIC function, not port levels).
    board_.iic().on_lines([this](bool scl, bool sda) {
        change(iic_, scl);
        change(iic_ + 1, sda);
    });
    const Device* keypad = &board_.keypad();
    bus_observer_ = board_.bus().observe([this, keypad](const Bus::Access& a) {
        if (a.device != keypad || a.write) return;
        // A row is selected while its address line is low; a column reads low
        // while a closed key joins it to a selected row.
        for (int r = 0; r < 4; ++r) change(keypad_ + static_cast<size_t>(r), (a.offset >> (1 + r)) & 1);
        for (int c = 0; c < 4; ++c) change(keypad_ + 4 + static_cast<size_t>(c), (a.value >> (3 - c)) & 1);
    });
}

Vcd::~Vcd() {
    board_.ports().drop_listener(pin_listener_);
    board_.bus().drop_observer(bus_observer_);
    board_.iic().on_lines({});
    if (out_) std::fclose(out_);
}

void Vcd::close() {
    if (!out_) return;
    std::string why = close_output(out_);
    // Cleared before the throw, so the destructor does not close the file again and later changes
    // are ignored.
    out_ = nullptr;
    if (!why.empty()) throw UserError("--vcd: " + path_ + ": could not write all of it: " + why);
}

void Vcd::change(size_t index, bool value) {
    Signal& s = signals_[index];
    if (!out_ || s.value == value || s.id.empty()) return;
    s.value = value;
    // Changes in one cycle share a stamp; at cycle 2 it is #31250.
    if (board_.now() != written_) {
        written_ = board_.now();
        std::fprintf(out_, "#%llu\n", static_cast<unsigned long long>(written_ * kPicosecondsPerCycle));
    }
    std::fprintf(out_, "%d%s\n", value ? 1 : 0, s.id.c_str());
}

}  // namespace vboard
