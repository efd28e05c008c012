#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kavrel {

// Memory for the blocks a job reads into and writes from, uninitialised. On Linux, 1 MiB or more
// lies in a region aligned to 2 MiB that the kernel is asked to back with transparent huge pages
// (a smaller block would hold a whole huge page for little). On the development machine, a
// virtual machine, a program that reads 1 GiB from the page cache 1 MiB at a time, transforms it
// and writes it into a new file took a median 0.70 s with its buffer in huge pages against 0.95 s
// with it in ordinary 4 KiB pages (6 alternated rounds, memory levelled; cp 0.40 to 0.44 s): the
// kernel's copy into an ordinary buffer took about a third of the run. Elsewhere it is ordinary
// memory.
class BlockMemory {
public:
    explicit BlockMemory(std::size_t bytes);  // std::bad_alloc when there is none
    ~BlockMemory();
    BlockMemory(const BlockMemory&) = delete;
    BlockMemory& operator=(const BlockMemory&) = delete;

    std::span<std::uint8_t> bytes() const { return {data_, size_}; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // bytes mapped for huge pages; 0 for memory from the allocator
};

}  // namespace kavrel
