/*
 * Reads an ELF image once into plain tables and answers questions about addresses from them by
 * binary search. read() fills the functions from the symbol table, then the line rows from the
 * DWARF units, and copies the strings, so nothing refers to the file afterwards. Both lookups step
 * back from the first entry past the address, so they depend on the order that read_functions()
 * and read() leave behind. Without debug information the rows stay empty and only the function
 * queries find something.
 */
#include "debug_info.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "elf_image.h"

namespace vboard {
namespace {

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Bit 0 of a symbol's value marks Thumb code: 0x08000101 is stored as address 0x08000100 with
// thumb set.
void read_functions(Elf* elf, std::vector<DebugInfo::Function>& out) {
    for (Elf_Scn* scn = nullptr; (scn = elf_nextscn(elf, scn)) != nullptr;) {
        GElf_Shdr shdr;
        // The entry size divides the section size below, so a zero must be skipped here.
        if (!gelf_getshdr(scn, &shdr) || shdr.sh_type != SHT_SYMTAB || shdr.sh_entsize == 0) continue;
        Elf_Data* data = elf_getdata(scn, nullptr);
        if (!data) continue;
        size_t count = shdr.sh_size / shdr.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Sym sym;
            if (!gelf_getsym(data, static_cast<int>(i), &sym) || GELF_ST_TYPE(sym.st_info) != STT_FUNC) continue;
            const char* name = elf_strptr(elf, shdr.sh_link, sym.st_name);
            if (!name || !*name) continue;
            auto value = static_cast<uint32_t>(sym.st_value);
            out.push_back({value & ~1u, static_cast<uint32_t>(sym.st_size), (value & 1) != 0, name});
        }
    }
    // Has to come first: unique() only drops neighbours, and the size of an unsized symbol is its
    // distance to the next one.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
    // One function an address (an alias keeps the first name).
    out.erase(std::unique(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.address == b.address; }),
              out.end());
    // A symbol without a size (hand-written code) reaches to the next one.
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i].size == 0) out[i].size = out[i + 1].address - out[i].address;
}

}  // namespace

DebugInfo DebugInfo::read(const std::string& path) {
    // Declared before elf and dw so that it is destroyed after them; their handles may use the
    // descriptor until they end.
    Fd fd{::open(path.c_str(), O_RDONLY)};
    if (fd.fd < 0) throw UserError(path + ": " + std::strerror(errno));
    // libelf requires this call before elf_begin().
    elf_version(EV_CURRENT);
    std::unique_ptr<Elf, int (*)(Elf*)> elf(elf_begin(fd.fd, ELF_C_READ, nullptr), &elf_end);
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF) throw UserError(path + ": not an ELF file");

    DebugInfo info;
    read_functions(elf.get(), info.functions_);

    std::unique_ptr<Dwarf, int (*)(Dwarf*)> dw(dwarf_begin_elf(elf.get(), DWARF_C_READ, nullptr), &dwarf_end);
    if (!dw) return info;  // no debug information: functions only
    std::map<std::string, uint32_t> file_index;
    Dwarf_CU* cu = nullptr;
    Dwarf_Die cudie;
    uint8_t unit_type;
    // cu holds the position: null starts at the first unit, and a nonzero result ends the walk.
    while (dwarf_get_units(dw.get(), cu, &cu, nullptr, &unit_type, &cudie, nullptr) == 0) {
        Dwarf_Lines* lines;
        size_t n;
        if (dwarf_getsrclines(&cudie, &lines, &n) != 0) continue;
        // Relative names are from the folder the unit was compiled in.
        Dwarf_Attribute attr;
        const char* dir = dwarf_formstring(dwarf_attr(&cudie, DW_AT_comp_dir, &attr));
        for (size_t i = 0; i < n; ++i) {
            Dwarf_Line* l = dwarf_onesrcline(lines, i);
            Dwarf_Addr addr;
            int lineno;
            bool end = false;
            const char* src = dwarf_linesrc(l, nullptr, nullptr);
            if (!l || dwarf_lineaddr(l, &addr) != 0 || dwarf_lineno(l, &lineno) != 0 || !src) continue;
            dwarf_lineendsequence(l, &end);
            std::string file = src;
            // With dir /work, src/a.c becomes /work/src/a.c. Units that name the same path then
            // share one index.
            if (dir && !file.empty() && file.front() != '/') file = std::string(dir) + "/" + file;
            auto [it, added] = file_index.emplace(file, static_cast<uint32_t>(info.files_.size()));
            if (added) info.files_.push_back(file);
            // End rows are kept too, because they bound the row before them and mark where code
            // stops.
            info.rows_.push_back({static_cast<uint32_t>(addr), it->second, static_cast<uint32_t>(lineno), end});
        }
    }
    // By address; where rows share one, the last describes the code there,
    // and an end of sequence gives way to code that starts at its address.
    std::stable_sort(info.rows_.begin(), info.rows_.end(), [](const Row& a, const Row& b) {
        // If one sequence ends at 0x200 and another starts there, the start sorts last and
        // line_at(0x200) finds it. Other ties keep the line table's order, as the sort is stable.
        return a.address != b.address ? a.address < b.address : a.end > b.end;
    });
    return info;
}

int DebugInfo::function_at(uint32_t address) const {
    auto it = std::upper_bound(functions_.begin(), functions_.end(), address,
                               [](uint32_t a, const Function& f) { return a < f.address; });
    if (it == functions_.begin()) return kNone;
    --it;
    // The candidate begins at or below the address, so the subtraction cannot wrap. A function at
    // 0x100 of size 0x20 holds 0x11f but not 0x120; one whose size is still 0 holds just its own
    // address.
    if (address - it->address >= std::max<uint32_t>(it->size, 1)) return kNone;
    return static_cast<int>(it - functions_.begin());
}

bool DebugInfo::is_entry(uint32_t address) const {
    int f = function_at(address);
    return f != kNone && functions_[static_cast<size_t>(f)].address == address;
}

bool DebugInfo::line_at(uint32_t address, Line& line) const {
    auto it =
        std::upper_bound(rows_.begin(), rows_.end(), address, [](uint32_t a, const Row& r) { return a < r.address; });
    if (it == rows_.begin()) return false;
    --it;
    // The row found reaches up to the next row's address. `line` is left untouched on false.
    if (it->end || it->line == 0) return false;  // line 0: code of no line
    line = {it->file, it->line};
    return true;
}

std::vector<DebugInfo::Line> DebugInfo::lines_with_code() const {
    std::set<std::pair<uint32_t, uint32_t>> seen;
    // A row counts only if the next one has a higher address. Of several rows at one address that
    // leaves the last, the one line_at() picks. Comparing i + 1 also copes with an empty table.
    for (size_t i = 0; i + 1 < rows_.size(); ++i)
        if (!rows_[i].end && rows_[i].line != 0 && rows_[i + 1].address > rows_[i].address)
            seen.insert({rows_[i].file, rows_[i].line});
    std::vector<Line> out;
    for (const auto& [file, line] : seen) out.push_back({file, line});
    return out;
}

std::string DebugInfo::demangle(const std::string& name) {
    int status = 0;
    // The demangler returns a malloc'd buffer, hence free as the deleter. _ZN4ring5startEi comes
    // out as ring::start(int).
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && d ? std::string(d.get()) : name;
}

}  // namespace vboard
