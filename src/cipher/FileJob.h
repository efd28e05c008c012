#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "cipher/Job.h"
#include "cipher/KeyStream.h"
#include "platform/File.h"

namespace kavrel {

using BlockSink = std::function<void(std::span<const std::uint8_t>)>;

// The job loop. Reads `source` from its current position to its end, block by block; before each
// read it asks the observer whether to stop (JobStopped); transforms each
// block with `key`, the first byte read being byte 0 of the key stream; hands it to `sink`; then
// reports the position reached and the size of the source. An empty source reads nothing and
// reports nothing. Returns the number of bytes processed.
std::uint64_t transformFile(File& source, const KeyStream& key, JobObserver& observer,
                            const BlockSink& sink);

// One file pushed through the cipher into another: encryption and decryption alike, since the
// transform is its own inverse. The steps are separate so that a screen can do its own work
// between them (draw a key after the files are open, show it before they are closed).
class FileJob {
public:
    // Opens the source as an existing file for reading and writing, then creates the output or
    // opens it for overwriting. When both paths reach one file (the same name in another form,
    // a link) the job is refused before anything is truncated.
    FileJob(const std::filesystem::path& source, const std::filesystem::path& output);

    std::uint64_t size() const { return size_; }

    // Transforms the whole source into the output. On any error or a stop, the output keeps
    // exactly the bytes transformed so far; the destructor closes both files.
    void run(const KeyStream& key, JobObserver& observer);

    // Closes both files. With deleteSource the output is first flushed to stable storage, so
    // that no crash can lose both, and then the source is deleted.
    void finish(bool deleteSource);

private:
    File source_;
    File output_;
    std::uint64_t size_ = 0;
};

// Refuses (JobError) when `output` is the very file `input` has open.
void refuseSameFile(const File& input, const File& output, const char* what);

}  // namespace kavrel
