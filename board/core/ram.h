// Zero-initialised RAM from an anonymous mapping: its pages come in zeroed on
// first touch, so creating a board and clearing its SDRAM cost nothing until
// the firmware uses the memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state_archive.h"

namespace vboard {

class Ram : public Stateful {
public:
    // `name` names its part of a snapshot ("SDRAM").
    Ram(const char* name, size_t size);
    ~Ram() override;
    Ram(const Ram&) = delete;
    Ram& operator=(const Ram&) = delete;

    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    // Every byte back to zero; the pages are given back to the host.
    void clear();
    // Page by page, each page that holds only zeros as one byte: most of
    // the board's SDRAM is never written.
    void state(StateArchive& archive) override;
    static constexpr size_t kPage = 4096;

private:
    const char* name_;
    uint8_t* data_;
    size_t size_;
};

}  // namespace vboard
