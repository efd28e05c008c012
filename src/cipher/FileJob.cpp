#include "cipher/FileJob.h"

#include <array>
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
#include "platform/ProcessedFiles.h"
#include "platform/Quoted.h"

namespace kavrel {

namespace {

// Reads the next block of `source` into `buffer` and transforms it, its first byte being byte
// `at` of the key stream. Returns the byte count: 0 at the end of the source.
std::size_t readTransformed(File& source, const KeyStream& key, std::span<std::uint8_t> buffer,
                            std::uint64_t at) {
    const std::size_t count = source.read(buffer);
    key.apply(buffer.first(count), at);
    return count;
}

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

// How many blocks a thread reading ahead holds: one being written while the next is read. With
// two, 1 GiB took 1.02 (encrypt) and 1.06 (decrypt) times as long as with four, in 7 alternated
// rounds that had both at 0.8 to 0.9 times cp's time; two blocks fill one huge page, as one did.
constexpr std::size_t kBlocksAhead = 2;
static_assert(kJobMemoryBytes == kBlocksAhead * kJobBlockSize);

// Blocks read and transformed on a thread ahead of the job's, which hands each to the sink in
// order. The kernel's copy out of the source and the transform then run beside the write into
// the output rather than before it: on the development machine perf put them at a fifth and a
// twentieth of a 1 GiB decryption on one thread, and reading ahead took it from 0.41 to 0.32 s
// (cp 0.38 s). Only for a file on a disk, whose reads never wait long: a read that waited on a
// pipe would hold the job when it ends.
class BlocksAhead {
public:
    // `memory` holds kBlocksAhead blocks. Throws std::system_error when no thread can be had.
    BlocksAhead(File& source, const KeyStream& key, std::span<std::uint8_t> memory)
        : source_(source), key_(key), memory_(memory), worker_([this] { work(); }) {}

    ~BlocksAhead() {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        freed_.notify_all();
        worker_.join();  // after the read in hand, if any
    }

    BlocksAhead(const BlocksAhead&) = delete;
    BlocksAhead& operator=(const BlocksAhead&) = delete;

    // Hands the next block to `sink` once it is ready and returns its byte count: 0 at the end
    // of the source. Throws what reading or transforming it threw, after the blocks before it.
    std::size_t next(const BlockSink& sink) {
        std::unique_lock lock(mutex_);
        filled_.wait(lock, [this] { return ready_ > 0; });
        const Block block = blocks_[first_];
        lock.unlock();
        if (block.error) std::rethrow_exception(block.error);
        if (block.count > 0) sink(slot(first_).first(block.count));
        lock.lock();
        first_ = (first_ + 1) % kBlocksAhead;
        --ready_;
        lock.unlock();
        freed_.notify_one();
        return block.count;
    }

private:
    struct Block {
        std::size_t count = 0;
        std::exception_ptr error;
    };

    std::span<std::uint8_t> slot(std::size_t index) const {
        return memory_.subspan(index * kJobBlockSize, kJobBlockSize);
    }

    void work() {
        std::uint64_t position = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            // The slot the job is writing from counts as taken until it is handed back.
            freed_.wait(lock, [this] { return ready_ < kBlocksAhead || ending_; });
            if (ending_) return;
            const std::size_t index = (first_ + ready_) % kBlocksAhead;
            lock.unlock();
            Block block;
            try {
                block.count = readTransformed(source_, key_, slot(index), position);
            } catch (...) {
                block.error = std::current_exception();
            }
            position += block.count;
            lock.lock();
            blocks_[index] = block;
            ++ready_;
            filled_.notify_one();
            if (block.count == 0 || block.error)
                return;  // nothing is read past an end or a failure
        }
    }

    File& source_;
    const KeyStream& key_;
    std::span<std::uint8_t> memory_;
    std::mutex mutex_;
    std::condition_variable filled_;  // a block became ready
    std::condition_variable freed_;   // a slot was handed back, or the job ends
    std::array<Block, kBlocksAhead> blocks_{};
    std::size_t first_ = 0;  // the slot of the next block the job takes
    std::size_t ready_ = 0;  // blocks read and not yet handed back, from first_ on
    bool ending_ = false;
    std::thread worker_;  // last: it starts once the rest is in place
};

}  // namespace

std::uint64_t transformFile(File& source, const KeyStream& key, JobObserver& observer,
                            const BlockSink& sink, bool sinkWaits, const BlockMemory* memory) {
    const FileStamp start = source.stamp();
    const bool regular = source.isRegular();
    std::uint64_t size = start.size;
    std::uint64_t position = 0;
    // A window's job whose writes wait has its blocks written beside the window's thread; reading
    // ahead as well would keep both cores busy, and the window would wait for one (gaps of 24 to
    // 40 ms between its events, against 17 ms without). A source of one block or less has nothing
    // to read ahead of its writes.
    const bool besideWindow = sinkWaits && observer.worksBeside();
    const bool readAhead = !besideWindow && size > kJobBlockSize && regular;
    std::optional<BlockMemory> own;
    if (memory == nullptr) {
        memory = &own.emplace(readAhead ? kJobMemoryBytes : kJobBlockSize);
    }
    const std::span<std::uint8_t> block = memory->bytes().first(kJobBlockSize);
    const auto oneBlock = [&](std::uint64_t at) -> std::size_t {
        const std::size_t count = readTransformed(source, key, block, at);
        if (count > 0) sink(block.first(count));
        return count;
    };
    std::optional<BlocksAhead> ahead;
    std::optional<BlocksBeside> beside;
    try {
        if (readAhead) ahead.emplace(source, key, memory->bytes().first(kJobMemoryBytes));
        if (besideWindow) beside.emplace(oneBlock);
    } catch (const std::system_error&) {
        // No thread to be had: the blocks are done on this one.
    }
    const auto keepAsking = [&] { (void)observer.stopRequested(); };
    for (;;) {
        if (observer.stopRequested()) throw JobStopped();
        const std::size_t count = beside  ? beside->next(position, keepAsking)
                                  : ahead ? ahead->next(sink)
                                          : oneBlock(position);
        if (count == 0) break;
        position += count;
        if (position > size) size = source.size();  // the source grew while it was read
        observer.progressed(position, size);
    }
    if (regular && position < start.size)
        throw JobError(endedEarly(source.path(), position, start.size));
    return position;
}

void refuseLinkToDelete(const std::filesystem::path& path) {
    if (isSymbolicLink(path)) {
        throw JobError(quoteName(path) +
                       " is a symbolic link: deleting it would leave the file it names; nothing "
                       "was deleted");
    }
}

void refuseStopBeforeDeleting(const std::function<bool()>& stopAsked,
                              const std::filesystem::path& output,
                              const std::filesystem::path& processed) {
    if (!stopAsked || !stopAsked()) return;
    const std::string shown = systemSpelling(output);
    throw JobStopped("stopped; " + whatIsLeft(OutputLeft::complete, shown, true) + ", and " +
                         quoteName(processed) + " was not deleted",
                     OutputLeft::complete, shown);
}

void refuseUndeletable(const std::filesystem::path& path) {
    try {
        checkDeletable(path, "nothing was read or deleted");
    } catch (const std::runtime_error& refusal) {
        throw JobError(refusal.what());
    }
}

std::function<void(const FileIdentity&)> refuseIdentityOf(const File& input, const char* what) {
    return [identity = input.identity(), inputPath = input.path(),
            what](const FileIdentity& existing) {
        if (existing == identity) {
            throw JobError("the output is the same file as " + std::string(what) + " " +
                           quoteName(inputPath));
        }
    };
}

FileJob::FileJob(const std::filesystem::path& source, const std::filesystem::path& output,
                 const Options& options) {
    if (options.deleteSource) {
        refuseLinkToDelete(source);
        refuseUndeletable(source);
    }
    // Before anything is created: a lack of memory is then met with nothing written.
    memory_ = std::make_unique<BlockMemory>(kJobMemoryBytes);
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
            output_.file().writtenBackAsItGoes(), memory_.get());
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
            throw JobError(quoteName(output_.path()) +
                           " is not a regular file, which could stand in for the source; the "
                           "source was not deleted");
        }
        refuseStopBeforeDeleting(stopAsked, output_.path(), source_.path());
        refuseLinkToDelete(source_.path());
        removeProcessedFile(source_.path(), sourceStamp_);
    }
}

}  // namespace kavrel
