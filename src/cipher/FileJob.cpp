#include "cipher/FileJob.h"

#include <vector>

namespace kavrel {

std::uint64_t transformFile(File& source, const KeyStream& key, JobObserver& observer,
                            const BlockSink& sink) {
    std::uint64_t size = source.size();
    std::uint64_t position = 0;
    std::vector<std::uint8_t> block(kJobBlockSize);
    for (;;) {
        if (observer.stopRequested()) throw JobStopped();
        const std::size_t count = source.read(block);
        if (count == 0) break;
        const std::span<std::uint8_t> bytes(block.data(), count);
        key.apply(bytes, position);
        sink(bytes);
        position += count;
        if (position > size) size = source.size();  // the source grew while it was read
        observer.progressed(position, size);
    }
    return position;
}

void refuseSameFile(const File& input, const File& output, const char* what) {
    if (input.identity() == output.identity()) {
        throw JobError("'" + output.path().string() + "' is the same file as " + what + " '" +
                       input.path().string() + "'");
    }
}

FileJob::FileJob(const std::filesystem::path& source, const std::filesystem::path& output)
    : source_(File::openExisting(source)), output_(File::openOutput(output)) {
    refuseSameFile(source_, output_, "the source");
    output_.truncateToEmpty();
    size_ = source_.size();
}

void FileJob::run(const KeyStream& key, JobObserver& observer) {
    transformFile(source_, key, observer,
                  [this](std::span<const std::uint8_t> bytes) { output_.writeAll(bytes); });
}

void FileJob::finish(bool deleteSource) {
    source_.close();
    if (deleteSource) output_.makeDurable();
    output_.close();
    if (deleteSource) removeFile(source_.path());
}

}  // namespace kavrel
