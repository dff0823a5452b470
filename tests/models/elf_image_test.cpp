// The image loader on small hand-made ELF files: what it refuses, with a
// message naming the file.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "elf_image.h"
#include "memory_map.h"

namespace vboard {
namespace {

// Builds small ARM ELF executables in memory, writes each to a temporary file and checks whether
// the image loader accepts it or refuses it with the expected text. Each row of a case table gives
// an entry point, loadable segments and perhaps one zero-initialised section. make_elf turns the
// row into bytes, and the parameterised test passes the file to ElfImage::read with the SDRAM base
// and size. A row without an error text must load. In the other rows the message must begin with
// the file's path and contain the row's text.
struct Segment {
    uint32_t address, file_size, memory_size;
};

struct ElfCase {
    const char* name;
    uint32_t entry;
    std::vector<Segment> segments;
    Segment nobits;     // a zero-initialised section no segment covers, when its size is not 0
    const char* error;  // nullptr: the image loads
    // GoogleTest finds this through argument-dependent lookup, so a failing case is printed by its
    // name and not as a dump of the struct's bytes.
    friend void PrintTo(const ElfCase& c, std::ostream* os) { *os << c.name; }
};

// An ARM executable with the case's segments (their bytes filled with 0xEA)
// and, when asked, one SHT_NOBITS section.
std::vector<uint8_t> make_elf(const ElfCase& c) {
    Elf32_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS32;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_EXEC;
    eh.e_machine = EM_ARM;
    eh.e_version = EV_CURRENT;
    eh.e_entry = c.entry;
    eh.e_ehsize = sizeof eh;
    eh.e_phoff = sizeof eh;
    eh.e_phentsize = sizeof(Elf32_Phdr);
    eh.e_phnum = static_cast<Elf32_Half>(c.segments.size());
    // The segment bytes start right after the ELF header and all program headers. With one segment
    // that is 52 + 32 = 84.
    uint32_t data_at = sizeof eh + eh.e_phnum * sizeof(Elf32_Phdr);
    uint32_t data_size = 0;
    for (const Segment& s : c.segments) data_size += s.file_size;
    if (c.nobits.memory_size) {
        // The section header goes last in the file, behind the segment bytes: for one segment of
        // 0x100 bytes, at 84 + 256 = 340. The append order below has to match this offset.
        eh.e_shoff = data_at + data_size;
        eh.e_shentsize = sizeof(Elf32_Shdr);
        eh.e_shnum = 1;
    }

    std::vector<uint8_t> out(sizeof eh);
    std::memcpy(out.data(), &eh, sizeof eh);
    auto append = [&out](const auto& v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        out.insert(out.end(), p, p + sizeof v);
    };
    uint32_t offset = data_at;
    for (const Segment& s : c.segments) {
        Elf32_Phdr ph{};
        ph.p_type = PT_LOAD;
        ph.p_offset = offset;
        ph.p_vaddr = ph.p_paddr = s.address;
        ph.p_filesz = s.file_size;
        ph.p_memsz = s.memory_size;
        ph.p_flags = PF_R | PF_X;
        append(ph);
        // Advances by the file size and not the memory size, because the zero-filled tail of a
        // segment takes no room in the file.
        offset += s.file_size;
    }
    out.resize(out.size() + data_size, 0xEA);
    if (c.nobits.memory_size) {
        // A SHT_NOBITS section has no bytes in the file, so its file offset can stay 0.
        Elf32_Shdr sh{};
        sh.sh_type = SHT_NOBITS;
        sh.sh_flags = SHF_ALLOC | SHF_WRITE;
        sh.sh_addr = c.nobits.address;
        sh.sh_size = c.nobits.memory_size;
        append(sh);
    }
    return out;
}

class ElfImageRead : public ::testing::TestWithParam<ElfCase> {};

TEST_P(ElfImageRead, RefusesWhatTheBoardCannotStart) {
    const ElfCase& c = GetParam();
    // The process id and the case name keep test processes running at the same time, and cases of
    // one run, from sharing a file.
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vboard-elf-" + std::to_string(::getpid()) + "-" + c.name + ".elf");
    std::vector<uint8_t> bytes = make_elf(c);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the loader opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string error;
    try {
        ElfImage::read(file.string(), kSdramBase, kSdramSize);
    } catch (const UserError& e) {
        error = e.what();
    }
    std::filesystem::remove(file);
    if (!c.error) {
        EXPECT_EQ(error, "");
        return;
    }
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the path.
    EXPECT_EQ(error.rfind(file.string() + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
}

constexpr uint32_t kText = 0x0C100000;

// The cases sit close to the limits. A segment at 0x0C7F8000 of 0xF00 bytes ends exactly at
// 0x0C7F8F00, where the monitor's area begins, and loads; with 0xF04 bytes it reaches 4 bytes in
// and is refused.
const ElfCase kCases[] = {
    {"plain", kText, {{kText, 0x100, 0x200}}, {}, nullptr},
    {"up_to_the_monitor", kText, {{kText, 0x100, 0x100}, {0x0C7F8000, 0, 0xF00}}, {}, nullptr},
    {"entry_half_word", kText + 2, {{kText, 0x100, 0x100}}, {}, "entry point 0x0C100002 is not word-aligned"},
    {"entry_thumb", kText + 1, {{kText, 0x100, 0x100}}, {}, "entry point 0x0C100001 is a Thumb address"},
    {"into_the_stacks",
     kText,
     {{kText, 0x100, 0x100}, {0x0C7F8000, 0, 0xF04}},
     {},
     "segment 1 at 0x0C7F8000..0x0C7F8F04 overlaps the boot monitor's stacks and ISR slot table "
     "(0x0C7F8F00..0x0C800000)"},
    {"onto_the_slot_table",
     kText,
     {{kText, 0x100, 0x100}, {0x0C7FFF00, 4, 4}},
     {},
     "segment 1 at 0x0C7FFF00..0x0C7FFF04 overlaps the boot monitor's stacks"},
    {"zeroes_on_the_stacks",
     kText,
     {{kText, 0x100, 0x100}},
     {0x0C7F0000, 0, 0x10000},
     "zero-initialised section at 0x0C7F0000..0x0C800000 overlaps the boot monitor's stacks"},
    {"entry_on_the_slot_table",
     0x0C7FFF00,
     {{kText, 0x100, 0x100}},
     {},
     "entry point 0x0C7FFF00 lies in the boot monitor's stacks"},
    // Each fits, but together they hold more than the SDRAM.
    {"segments_beyond_the_memory",
     kText,
     {{kText, 0x500000, 0x500000}, {kText, 0x500000, 0x500000}},
     {},
     "the segments up to segment 1 hold 10485760 bytes, more than the board's 8388608 bytes of SDRAM"},
};

// The case name becomes part of the test's name, so it must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ElfImageRead, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ElfCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vboard
