#include "cipher/FileJob.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/BlockMemory.h"
#include "platform/CodePage.h"

namespace kavrel {

namespace {

// One block at a time on a thread beside the job's: read, transformed and handed to the sink
// there, while the job's thread waits for it and meanwhile asks the observer every few
// milliseconds (which keeps a window answering). The job's thread still asks before each block
// and reports after it, so a stop ends the job exactly where it would without the thread.
class BlocksBeside {
public:
    // Throws std::system_error when no thread can be had.
    explicit BlocksBeside(std::function<std::size_t(std::uint64_t)> block)
        : block_(std::move(block)), worker_([this] { work(); }) {}

    ~BlocksBeside() {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        worker_.join();  // after the block in hand, if any
    }

    BlocksBeside(const BlocksBeside&) = delete;
    BlocksBeside& operator=(const BlocksBeside&) = delete;

    // The block at `position`, done on the thread beside; `meanwhile` is called every 2 ms until
    // it is done. Returns its byte count, or throws what the block threw.
    std::size_t next(std::uint64_t position, const std::function<void()>& meanwhile) {
        std::unique_lock lock(mutex_);
        position_ = position;
        asked_ = true;
        changed_.notify_all();
        while (!changed_.wait_for(lock, std::chrono::milliseconds(2), [this] { return !asked_; })) {
            lock.unlock();
            meanwhile();
            lock.lock();
        }
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        return count_;
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return asked_ || ending_; });
            if (ending_) return;  // a block asked for by a job that has given up is not done
            const std::uint64_t position = position_;
            lock.unlock();
            std::size_t count = 0;
            std::exception_ptr error;
            try {
                count = block_(position);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            count_ = count;
            error_ = error;
            asked_ = false;
            changed_.notify_all();
        }
    }

    std::function<std::size_t(std::uint64_t)> block_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool asked_ = false;   // a block is asked for and not yet done
    bool ending_ = false;  // no more blocks
    std::uint64_t position_ = 0;
    std::size_t count_ = 0;
    std::exception_ptr error_;
    std::thread worker_;  // last: it starts once the rest is in place
};

}  // namespace

std::uint64_t transformFile(File& source, const KeyStream& key, JobObserver& observer,
                            const BlockSink& sink, bool sinkWaits) {
    std::uint64_t size = source.size();
    std::uint64_t position = 0;
    const BlockMemory block(kJobBlockSize);
    const auto oneBlock = [&](std::uint64_t at) -> std::size_t {
        const std::size_t count = source.read(block.bytes());
        if (count == 0) return 0;
        const std::span<std::uint8_t> bytes = block.bytes().first(count);
        key.apply(bytes, at);
        sink(bytes);
        return count;
    };
    std::optional<BlocksBeside> beside;
    if (sinkWaits && observer.worksBeside()) {
        try {
            beside.emplace(oneBlock);
        } catch (const std::system_error&) {
            // No thread to be had: the blocks are done on this one.
        }
    }
    const auto keepAsking = [&] { (void)observer.stopRequested(); };
    for (;;) {
        if (observer.stopRequested()) throw JobStopped();
        const std::size_t count = beside ? beside->next(position, keepAsking) : oneBlock(position);
        if (count == 0) break;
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
        transformFile(
            source_, key, observer,
            [this](std::span<const std::uint8_t> bytes) { output_.file().writeAll(bytes); },
            output_.file().writtenBackAsItGoes());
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
