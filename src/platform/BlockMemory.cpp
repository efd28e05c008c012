#include "platform/BlockMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace kavrel {

namespace {

#ifdef __linux__

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// Whole huge pages holding `bytes`, mapped afresh, or nullptr for fewer bytes than half of one
// (or no mapping to be had). Sets `mapped` to the bytes to unmap. Not from the allocator: memory
// it hands out again has been touched in ordinary pages by the job before, and the kernel backs
// with huge pages only what is touched for the first time; the window program, which runs many
// jobs, found its later jobs' blocks in ordinary pages and took about a fifth longer than the
// first.
std::uint8_t* inHugePages(std::size_t bytes, std::size_t& mapped) {
    if (bytes < kHugePage / 2) return nullptr;
    const std::size_t wanted = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    // One huge page more than wanted, so that an aligned range lies inside; the rest goes back.
    const std::size_t reserved = wanted + kHugePage;
    void* memory =
        ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    auto* start = static_cast<std::uint8_t*>(memory);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t before = (kHugePage - address % kHugePage) % kHugePage;
    if (before > 0) ::munmap(start, before);
    const std::size_t after = reserved - before - wanted;
    if (after > 0) ::munmap(start + before + wanted, after);
    ::madvise(start + before, wanted, MADV_HUGEPAGE);  // a hint only
    mapped = wanted;
    return start + before;
}

void unmap(std::uint8_t* data, std::size_t mapped) { ::munmap(data, mapped); }

#else

std::uint8_t* inHugePages(std::size_t, std::size_t&) { return nullptr; }

void unmap(std::uint8_t*, std::size_t) {}

#endif

}  // namespace

BlockMemory::BlockMemory(std::size_t bytes) : size_(bytes) {
    data_ = inHugePages(bytes, mapped_);
    if (data_ != nullptr) return;
    data_ = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(bytes, 1)));
    if (data_ == nullptr) throw std::bad_alloc();
}

BlockMemory::~BlockMemory() {
    if (mapped_ > 0) {
        unmap(data_, mapped_);
    } else {
        std::free(data_);
    }
}

}  // namespace kavrel
