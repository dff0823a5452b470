// What an image says of its own code, for the profile and the coverage: its
// functions (from the ELF symbol table) and, where it was built with debug
// information, which source line every instruction comes from (the DWARF
// line table, read with elfutils' libdw).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vboard {

class DebugInfo {
public:
    struct Function {
        uint32_t address;  // without the Thumb bit
        uint32_t size;
        bool thumb;
        std::string name;  // as the symbol table has it (mangled)
    };
    struct Line {
        uint32_t file;  // index into files()
        uint32_t line;
    };
    static constexpr int kNone = -1;

    // Throws UserError naming the file when it is not an ELF file.
    static DebugInfo read(const std::string& path);

    const std::vector<Function>& functions() const { return functions_; }
    // The function that holds `address`, or kNone.
    int function_at(uint32_t address) const;
    // Whether a function begins at `address`.
    bool is_entry(uint32_t address) const;

    bool has_lines() const { return !rows_.empty(); }
    const std::vector<std::string>& files() const { return files_; }
    // The source line of the instruction at `address`; false where none is known.
    bool line_at(uint32_t address, Line& line) const;
    // Every source line that has code, each once, by file and line.
    std::vector<Line> lines_with_code() const;

    // A symbol's name as C++ spells it ("ring::start(int)"); the name itself
    // when it is not a mangled one.
    static std::string demangle(const std::string& name);

private:
    struct Row {
        uint32_t address;
        uint32_t file, line;
        bool end;  // the first address after a sequence of code
    };
    std::vector<Function> functions_;  // by address
    std::vector<std::string> files_;
    std::vector<Row> rows_;  // by address
};

}  // namespace vboard
