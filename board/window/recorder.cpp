/*
 * Writes a replay script line by line as actions arrive. Each action becomes a line of text that
 * goes through command, which first writes the wait since the previous one and remembers the new
 * time in last_. Pictures are only numbered and named here; the caller saves them.
 */
#include "recorder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "elf_image.h"

namespace vboard::window {

std::string script_time(Cycles cycles) {
    constexpr Cycles kPerMs = kMclkHz / 1000, kPerUs = kMclkHz / 1'000'000;
    if (cycles % kPerMs == 0) return std::to_string(cycles / kPerMs) + "ms";
    if (cycles % kPerUs == 0) return std::to_string(cycles / kPerUs) + "us";
    // A cycle is 15.625 ns: twelve decimals of a second hold any count of
    // them exactly.
    std::string fraction = std::to_string(cycles % kMclkHz * 15'625);
    // One cycle past a second gives 15625, padded to 000000015625, so the result is
    // 1.000000015625s. Without the padding the digits would stand in the wrong decimal places.
    fraction.insert(0, 12 - fraction.size(), '0');
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return std::to_string(cycles / kMclkHz) + "." + fraction + "s";
}

Recorder::Recorder(const std::string& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) throw UserError(path + ": cannot write the recording: " + std::strerror(errno));
    std::fprintf(file_, "# Recorded in the vboard window; replay with: vboard --headless --script %s IMAGE\n",
                 std::filesystem::path(path).filename().c_str());
}

Recorder::~Recorder() {
    if (file_) std::fclose(file_);
}

void Recorder::command(Cycles at, const std::string& text) {
    // Actions at the same time follow each other without a wait. last_ starts at 0, so the first
    // wait counts from virtual time zero.
    if (at > last_) {
        std::fprintf(file_, "wait %s\n", script_time(at - last_).c_str());
        last_ = at;
    }
    if (!text.empty()) std::fprintf(file_, "%s\n", text.c_str());
    // Flushing after each command hands the script so far to the system, even if the program ends
    // abruptly later.
    std::fflush(file_);
}

void Recorder::press(Cycles at, char key_name) { command(at, std::string("press ") + key_name); }
void Recorder::release(Cycles at, char key_name) { command(at, std::string("release ") + key_name); }

void Recorder::button(Cycles at, int number, bool down) {
    command(at, "button " + std::to_string(number) + (down ? " press" : " release"));
}

void Recorder::touch(Cycles at, int column, int row) {
    command(at, "touch " + std::to_string(column) + " " + std::to_string(row));
}

void Recorder::move(Cycles at, int column, int row) {
    command(at, "move " + std::to_string(column) + " " + std::to_string(row));
}

void Recorder::untouch(Cycles at) { command(at, "untouch"); }

std::string Recorder::next_picture_path() const {
    std::filesystem::path p(path_);
    // For a/run.vbs the first picture is a/run-1.png.
    return (p.parent_path() / (p.stem().string() + "-" + std::to_string(pictures_ + 1) + ".png")).string();
}

void Recorder::mark_screen(Cycles at) {
    // The name must be taken before the count goes up, so that it is the one next_picture_path
    // gave the caller.
    std::string name = std::filesystem::path(next_picture_path()).filename().string();
    ++pictures_;
    command(at, "expect-screen " + name);
}

// The empty text writes a wait but no command.
void Recorder::finish(Cycles at) { command(at, ""); }

}  // namespace vboard::window
