// Reading a firmware image: a 32-bit little-endian ARM ELF executable whose
// loadable contents all lie in SDRAM.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vboard {

// A problem with a file the user named (image, script, EEPROM file ...).
class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ElfImage {
    struct Chunk {
        uint32_t address;
        std::vector<uint8_t> bytes;  // copied to address
        uint32_t zero_size;          // then this many zero bytes
    };
    std::string path;
    uint32_t entry = 0;
    std::vector<Chunk> chunks;
    // For tests and debugging only: every function and object by name, and
    // each local one also as "file.cpp:name", for names that several files use.
    std::map<std::string, uint32_t> symbols;

    // Throws UserError naming the file and what is wrong with it.
    static ElfImage read(const std::string& path, uint32_t ram_base, uint32_t ram_size);
};

}  // namespace vboard
