#include "ram.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace vboard {

Ram::Ram(const char* name, size_t size) : name_(name), size_(size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(p);
}

Ram::~Ram() { munmap(data_, size_); }

void Ram::clear() {
    // A private anonymous mapping reads zeros again after MADV_DONTNEED.
    if (madvise(data_, size_, MADV_DONTNEED) != 0) std::memset(data_, 0, size_);
}

namespace {
constexpr uint8_t kZeros[Ram::kPage] = {};
}  // namespace

void Ram::state(StateArchive& archive) {
    archive.section(name_);
    uint64_t size = size_;
    archive.io(size);
    if (size != size_)
        throw StateError(std::string(name_) + " of " + std::to_string(size) + " bytes where this board has " +
                         std::to_string(size_));
    for (size_t at = 0; at < size_; at += kPage) {
        uint8_t* page = data_ + at;
        size_t n = std::min(kPage, size_ - at);
        bool used = archive.loading() || std::memcmp(page, kZeros, n) != 0;
        archive.io(used);
        if (used)
            archive.bytes(page, n);
        else if (archive.loading())
            std::memset(page, 0, n);
    }
}

}  // namespace vboard
