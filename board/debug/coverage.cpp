#include "coverage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <unordered_map>
#include <vector>

namespace vboard {

Coverage::Coverage(Board& board, DebugInfo info) : cpu_(board.cpu()), info_(std::move(info)) {
    cpu_.add_listener(this);
}

Coverage::~Coverage() { cpu_.remove_listener(this); }

void Coverage::executed(uint32_t address, bool thumb, uint32_t instructions, uint64_t times) {
    blocks_.find(block_key(address, thumb, instructions), [](uint64_t) { return uint64_t(0); }) += times;
}

std::string Coverage::tracefile() const {
    // How often each instruction ran: every run of a block ran each of its instructions once.
    std::unordered_map<uint32_t, uint64_t> executions;
    for (const auto& [key, times] : blocks_.entries())
        for_each_instruction(key, [&, &times = times](uint32_t a) { executions[a] += times; });
    struct File {
        std::map<uint32_t, uint64_t> lines;
        std::vector<std::pair<uint32_t, const DebugInfo::Function*>> functions;
    };
    std::vector<File> files(info_.files().size());
    for (const DebugInfo::Line& l : info_.lines_with_code()) files[l.file].lines[l.line] = 0;
    for (const auto& [address, count] : executions) {
        DebugInfo::Line l;
        if (!info_.line_at(address, l)) continue;
        uint64_t& c = files[l.file].lines[l.line];
        c = std::max(c, count);
    }
    for (const DebugInfo::Function& f : info_.functions()) {
        DebugInfo::Line l;
        if (info_.line_at(f.address, l)) files[l.file].functions.push_back({l.line, &f});
    }

    std::string out;
    for (size_t i = 0; i < files.size(); ++i) {
        const File& file = files[i];
        if (file.lines.empty()) continue;
        out += "TN:\nSF:" + info_.files()[i] + "\n";
        size_t hit = 0;
        for (const auto& [line, f] : file.functions) out += "FN:" + std::to_string(line) + "," + f->name + "\n";
        for (const auto& [line, f] : file.functions) {
            auto it = executions.find(f->address);
            uint64_t count = it == executions.end() ? 0 : it->second;
            hit += count > 0;
            out += "FNDA:" + std::to_string(count) + "," + f->name + "\n";
        }
        out += "FNF:" + std::to_string(file.functions.size()) + "\nFNH:" + std::to_string(hit) + "\n";
        hit = 0;
        for (const auto& [line, count] : file.lines) {
            hit += count > 0;
            out += "DA:" + std::to_string(line) + "," + std::to_string(count) + "\n";
        }
        out += "LF:" + std::to_string(file.lines.size()) + "\nLH:" + std::to_string(hit) + "\nend_of_record\n";
    }
    return out;
}

void Coverage::write(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out << tracefile();
    if (!out || !out.flush()) throw UserError("coverage: cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace vboard
