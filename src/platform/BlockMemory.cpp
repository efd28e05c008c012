#include "platform/BlockMemory.h"

#include <cstdlib>
#include <new>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace kavrel {

#ifdef __linux__

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

}  // namespace

BlockMemory::BlockMemory(std::size_t bytes) : size_(bytes) {
    if (bytes < kHugePage / 2) {
        data_ = static_cast<std::uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
        if (data_ == nullptr) throw std::bad_alloc();
        return;
    }
    // Whole huge pages: the kernel backs only a range that covers one entirely.
    const std::size_t reserved = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    data_ = static_cast<std::uint8_t*>(std::aligned_alloc(kHugePage, reserved));
    if (data_ == nullptr) throw std::bad_alloc();
    ::madvise(data_, reserved, MADV_HUGEPAGE);  // a hint: ordinary pages serve as well
}

BlockMemory::~BlockMemory() { std::free(data_); }

#else

BlockMemory::BlockMemory(std::size_t bytes) : data_(new std::uint8_t[bytes]), size_(bytes) {}

BlockMemory::~BlockMemory() { delete[] data_; }

#endif

}  // namespace kavrel
