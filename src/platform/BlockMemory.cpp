#include "platform/BlockMemory.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace kavrel {

namespace {

#ifdef __linux__

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// Whole huge pages holding `bytes`, or nullptr for fewer bytes than half of one: the kernel backs
// only a range that covers a huge page entirely.
void* inHugePages(std::size_t bytes) {
    if (bytes < kHugePage / 2) return nullptr;
    const std::size_t reserved = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, reserved);
    if (memory != nullptr) ::madvise(memory, reserved, MADV_HUGEPAGE);  // a hint only
    return memory;
}

#else

void* inHugePages(std::size_t) { return nullptr; }

#endif

}  // namespace

BlockMemory::BlockMemory(std::size_t bytes) : size_(bytes) {
    void* memory = inHugePages(bytes);
    if (memory == nullptr) memory = std::malloc(std::max<std::size_t>(bytes, 1));
    if (memory == nullptr) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(memory);
}

BlockMemory::~BlockMemory() { std::free(data_); }

}  // namespace kavrel
