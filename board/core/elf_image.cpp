#include "elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "memory_map.h"
#include "report.h"

namespace vboard {
namespace {

// The symbol table and its names are read whole; beyond this they are
// refused rather than read (the firmware's are a few tens of KiB).
constexpr uint64_t kMaxSymbolBytes = 64 << 20;

// Reads only the parts of the file asked for: the headers, the segments
// that are loaded and the symbol table, never the whole file.
struct Reader {
    const std::string& path;
    int fd;
    uint64_t size;

    [[noreturn]] void fail(const std::string& what) const { throw UserError(path + ": " + what); }

    std::vector<uint8_t> bytes(uint64_t offset, uint64_t count, const std::string& what) const {
        if (offset > size || size - offset < count) fail("truncated " + what);
        std::vector<uint8_t> out(count);
        uint64_t done = 0;
        while (done < count) {
            ssize_t n = ::pread(fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                fail("cannot read the image file: " + std::string(n < 0 ? std::strerror(errno) : "it got shorter"));
            done += static_cast<uint64_t>(n);
        }
        return out;
    }

    template <typename T>
    T at(uint64_t offset, const char* what) const {
        std::vector<uint8_t> b = bytes(offset, sizeof(T), what);
        T v;
        std::memcpy(&v, b.data(), sizeof v);
        return v;
    }
};

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

}  // namespace

ElfImage ElfImage::read(const std::string& path, uint32_t ram_base, uint32_t ram_size) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (!std::filesystem::exists(path, ec)) throw UserError(path + ": cannot open the image file: no such file");
        throw UserError(path + ": cannot open the image file: not a file");
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw UserError(path + ": cannot open the image file: " + std::strerror(errno));
    FileCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw UserError(path + ": cannot read the image file: " + std::strerror(errno));
    Reader r{path, fd, static_cast<uint64_t>(st.st_size)};

    if (r.size < EI_NIDENT) r.fail("not an ELF file");
    std::vector<uint8_t> ident = r.bytes(0, EI_NIDENT, "ELF header");
    if (std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0) r.fail("not an ELF file");
    if (ident[EI_CLASS] != ELFCLASS32) r.fail("not a 32-bit ELF file");
    if (ident[EI_DATA] != ELFDATA2LSB) r.fail("not a little-endian ELF file");
    auto eh = r.at<Elf32_Ehdr>(0, "ELF header");
    if (eh.e_machine != EM_ARM) r.fail("not an ARM executable (machine " + std::to_string(eh.e_machine) + ")");
    if (eh.e_type != ET_EXEC) r.fail("not an executable (ELF type " + std::to_string(eh.e_type) + ")");
    if (eh.e_phnum == 0) r.fail("no program headers");
    if (eh.e_phentsize != sizeof(Elf32_Phdr)) r.fail("unexpected program header size");

    ElfImage img;
    img.path = path;
    img.entry = eh.e_entry;
    auto in_ram = [&](uint64_t addr, uint64_t size) {
        return addr >= ram_base && addr + size <= uint64_t(ram_base) + ram_size;
    };
    const std::string monitor_area = "the boot monitor's stacks and ISR slot table (" + hex32(kMonitorArea) + ".." +
                                     hex32(kSdramBase + kSdramSize) + ")";
    auto on_monitor = [](uint64_t addr, uint64_t size) {
        return addr < uint64_t(kSdramBase) + kSdramSize && addr + size > kMonitorArea;
    };
    auto range = [](uint64_t addr, uint64_t size) {
        return hex32(uint32_t(addr)) + ".." + hex32(uint32_t(addr + size));
    };
    uint64_t loaded = 0;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        auto ph = r.at<Elf32_Phdr>(eh.e_phoff + uint64_t(i) * sizeof(Elf32_Phdr), "program header");
        if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
        if (ph.p_filesz > ph.p_memsz) r.fail("segment " + std::to_string(i) + " has more file bytes than memory bytes");
        if (!in_ram(ph.p_paddr, ph.p_memsz))
            r.fail("segment " + std::to_string(i) + " at " + range(ph.p_paddr, ph.p_memsz) + " lies outside SDRAM (" +
                   hex32(ram_base) + ".." + hex32(ram_base + ram_size) + ")");
        if (on_monitor(ph.p_paddr, ph.p_memsz))
            r.fail("segment " + std::to_string(i) + " at " + range(ph.p_paddr, ph.p_memsz) + " overlaps " +
                   monitor_area);
        if (uint64_t(ph.p_offset) + ph.p_filesz > r.size)
            r.fail("segment " + std::to_string(i) + " runs past the end of the file");
        // Segments that overlap each fit, but together must not hold more than the memory.
        loaded += ph.p_filesz;
        if (loaded > ram_size)
            r.fail("the segments up to segment " + std::to_string(i) + " hold " + std::to_string(loaded) +
                   " bytes, more than the board's " + std::to_string(ram_size) + " bytes of SDRAM");
        Chunk c;
        c.address = ph.p_paddr;
        c.bytes = r.bytes(ph.p_offset, ph.p_filesz, "segment " + std::to_string(i));
        c.zero_size = ph.p_memsz - ph.p_filesz;
        img.chunks.push_back(std::move(c));
    }
    if (img.chunks.empty()) r.fail("no loadable segment");

    // Zero-initialised sections that no segment covers (NOLOAD) are zeroed
    // too, and the symbol table is read when there is one.
    if (eh.e_shnum && eh.e_shentsize == sizeof(Elf32_Shdr)) {
        std::vector<Elf32_Shdr> sections;
        for (unsigned i = 0; i < eh.e_shnum; ++i)
            sections.push_back(r.at<Elf32_Shdr>(eh.e_shoff + uint64_t(i) * sizeof(Elf32_Shdr), "section header"));
        for (const Elf32_Shdr& sh : sections) {
            if (sh.sh_type == SHT_NOBITS && (sh.sh_flags & SHF_ALLOC) && sh.sh_size) {
                if (!in_ram(sh.sh_addr, sh.sh_size))
                    r.fail("zero-initialised section at " + hex32(sh.sh_addr) + " lies outside SDRAM");
                if (on_monitor(sh.sh_addr, sh.sh_size))
                    r.fail("zero-initialised section at " + range(sh.sh_addr, sh.sh_size) + " overlaps " +
                           monitor_area);
                img.chunks.push_back({sh.sh_addr, {}, sh.sh_size});
            }
            if (sh.sh_type == SHT_SYMTAB && sh.sh_link < sections.size()) {
                const Elf32_Shdr& strtab = sections[sh.sh_link];
                if (sh.sh_size > kMaxSymbolBytes || strtab.sh_size > kMaxSymbolBytes)
                    r.fail("the symbol table is larger than " + std::to_string(kMaxSymbolBytes >> 20) + " MiB");
                std::vector<uint8_t> symbols = r.bytes(sh.sh_offset, sh.sh_size, "symbol table");
                // A name table cut short by the file's end gives the names it holds.
                uint64_t names_size =
                    strtab.sh_offset < r.size ? std::min<uint64_t>(strtab.sh_size, r.size - strtab.sh_offset) : 0;
                std::vector<uint8_t> names = r.bytes(strtab.sh_offset, names_size, "symbol names");
                // Local symbols follow the file symbol of their source file.
                std::string file;
                for (uint64_t off = 0; off + sizeof(Elf32_Sym) <= sh.sh_size; off += sizeof(Elf32_Sym)) {
                    Elf32_Sym sym;
                    std::memcpy(&sym, symbols.data() + off, sizeof sym);
                    int type = ELF32_ST_TYPE(sym.st_info);
                    if ((type != STT_OBJECT && type != STT_FUNC && type != STT_FILE) || sym.st_name >= names.size())
                        continue;
                    const char* name = reinterpret_cast<const char*>(names.data() + sym.st_name);
                    std::string text(name, strnlen(name, names.size() - sym.st_name));
                    if (type == STT_FILE) {
                        file = text.substr(text.find_last_of('/') + 1);
                        continue;
                    }
                    img.symbols.emplace(text, sym.st_value);
                    if (ELF32_ST_BIND(sym.st_info) == STB_LOCAL && !file.empty())
                        img.symbols.emplace(file + ":" + text, sym.st_value);
                }
            }
        }
    }
    // The monitor enters the image with BX, so bit 0 would select Thumb
    // state, which the board does not start images in.
    if (img.entry & 1)
        r.fail("entry point " + hex32(img.entry) +
               " is a Thumb address (bit 0 set): the board starts images in ARM state");
    if (img.entry & 3)
        r.fail("entry point " + hex32(img.entry) + " is not word-aligned, as an ARM-state entry must be");
    if (!in_ram(img.entry, 4)) r.fail("entry point " + hex32(img.entry) + " lies outside SDRAM");
    if (on_monitor(img.entry, 4)) r.fail("entry point " + hex32(img.entry) + " lies in " + monitor_area);
    return img;
}

}  // namespace vboard
