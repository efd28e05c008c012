#include "cipher/FileJob.h"

#include <cerrno>
#include <system_error>

#include "platform/BlockMemory.h"
#include "platform/CodePage.h"

namespace kavrel {

std::uint64_t transformFile(File& source, const KeyStream& key, JobObserver& observer,
                            const BlockSink& sink) {
    std::uint64_t size = source.size();
    std::uint64_t position = 0;
    const BlockMemory block(kJobBlockSize);
    for (;;) {
        if (observer.stopRequested()) throw JobStopped();
        const std::size_t count = source.read(block.bytes());
        if (count == 0) break;
        const std::span<std::uint8_t> bytes = block.bytes().first(count);
        key.apply(bytes, position);
        sink(bytes);
        position += count;
        if (position > size) size = source.size();  // the source grew while it was read
        observer.progressed(position, size);
    }
    return position;
}

void refuseLinkToDelete(const std::filesystem::path& path) {
    if (isSymbolicLink(path)) {
        throw JobError("'" + path.string() +
                       "' is a symbolic link: deleting it would leave the file it names; nothing "
                       "was deleted");
    }
}

std::function<void(const FileIdentity&)> refuseIdentityOf(const File& input, const char* what) {
    return [identity = input.identity(), inputPath = input.path(),
            what](const FileIdentity& existing) {
        if (existing == identity) {
            throw JobError("the output is the same file as " + std::string(what) + " '" +
                           inputPath.string() + "'");
        }
    };
}

FileJob::FileJob(const std::filesystem::path& source, const std::filesystem::path& output,
                 const Options& options) {
    if (options.deleteSource) refuseLinkToDelete(source);
    source_ = File::openForReading(source);
    sourceStamp_ = source_.stamp();
    size_ = sourceStamp_.size;
    if (options.keyText && options.keyText->empty() && size_ > 0) {
        throw JobError("the key text is empty; the output was not touched");
    }
    try {
        output_ = Output::create(output, {.regularOnly = options.deleteSource,
                                          .permissions = source_.permissions(),
                                          .refuseExisting = refuseIdentityOf(source_, "the source"),
                                          .durable = options.deleteSource});
    } catch (const std::system_error& refusal) {
        if (refusal.code().value() != EEXIST || !options.deleteSource) throw;
        throw OutputNotRegular(systemSpelling(output), "the source, which is to be deleted");
    }
}

void FileJob::run(const KeyStream& key, JobObserver& observer) {
    try {
        transformFile(source_, key, observer, [this](std::span<const std::uint8_t> bytes) {
            output_.file().writeAll(bytes);
        });
        // A stop asked while the last read waited (on a pipe) is a stop all the same.
        if (observer.stopRequested()) throw JobStopped();
    } catch (...) {
        rethrowSettled(output_);
    }
}

void FileJob::finish(bool deleteSource, const std::function<bool()>& stopAsked) {
    try {
        if (!output_.commit(deleteSource, stopAsked)) throw JobStopped();
    } catch (...) {
        rethrowSettled(output_);
    }
    source_.close();
    if (deleteSource) {
        if (!output_.isRegular()) {
            throw JobError("'" + systemSpelling(output_.path()) +
                           "' is not a regular file, which could stand in for the source; the "
                           "source was not deleted");
        }
        refuseLinkToDelete(source_.path());
        removeProcessedFile(source_.path(), sourceStamp_);
    }
}

}  // namespace kavrel
