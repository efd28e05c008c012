#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "cipher/Job.h"
#include "platform/BlockMemory.h"
#include "platform/File.h"

namespace kavrel {

// The archive as a reader goes through it: read from the file a block at a time, handed out a
// part at a time as the segments use it up. The job's rhythm lives here: before each block is
// read the observer is asked whether to stop, and once a block is used up the position reached
// is reported.
class ArchiveInput {
public:
    // Reading starts at the file's current position, taken as position 0. A regular file of
    // `size` bytes that ends before them fails the job (JobError) when the end is met.
    void start(File& file, std::uint64_t size);

    // The bytes read but not used yet; when there are none, reads the next block first.
    // Empty at the end of the archive. The bytes may be changed in place before they are used.
    std::span<std::uint8_t> pending(JobObserver& observer);

    // Marks the first `count` pending bytes as used.
    void use(std::size_t count, JobObserver& observer);

    // Reports the position reached, if it has moved since it was last reported.
    void reportProgress(JobObserver& observer);

private:
    File* file_ = nullptr;
    std::uint64_t size_ = 0;
    std::unique_ptr<BlockMemory> block_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t reported_ = 0;
    std::uint64_t read_ = 0;      // bytes read from the file
    std::uint64_t expected_ = 0;  // bytes the file must give: its size at the start, when regular
};

}  // namespace kavrel
