// Zero-initialised RAM from an anonymous mapping: its pages come in zeroed on
// first touch, so creating a board and clearing its SDRAM cost nothing until
// the firmware uses the memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vboard {

class Ram {
public:
    explicit Ram(size_t size);
    ~Ram();
    Ram(const Ram&) = delete;
    Ram& operator=(const Ram&) = delete;

    uint8_t* data() { return data_; }
    // Every byte back to zero; the pages are given back to the host.
    void clear();

private:
    uint8_t* data_;
    size_t size_;
};

}  // namespace vboard
