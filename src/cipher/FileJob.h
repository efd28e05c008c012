#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "cipher/Job.h"
#include "cipher/KeyStream.h"
#include "platform/BlockMemory.h"
#include "platform/SaveFile.h"

namespace kavrel {

using BlockSink = std::function<void(std::span<const std::uint8_t>)>;

// The memory transformFile works in: two blocks, one written while the next is read.
inline constexpr std::size_t kJobMemoryBytes = 2 * kJobBlockSize;

// The job loop. Reads `source` from its current position to its end, block by block; before each
// read it asks the observer whether to stop (JobStopped); transforms each
// block with `key`, the first byte read being byte 0 of the key stream; hands it to `sink`; then
// reports the position reached and the size of the source. An empty source reads nothing and
// reports nothing. Returns the number of bytes processed.
// `sinkWaits`: the sink writes into a file written back as it goes, whose writes wait on the disk
// now and then; for an observer that works beside (a window's), the blocks are then read,
// transformed and written on a thread of their own (JobObserver::worksBeside). Elsewhere a
// block takes well under a millisecond, and handing each to another thread and waiting for it
// costs more than it spares; there a source on a disk of more than one block is instead read and
// transformed on a thread one block ahead of the sink, so that reading and writing run at once.
// The sink still gets the blocks in order on the caller's thread, and a failure to read one
// reaches the caller after the blocks before it.
// `memory`, when given, is where the blocks go (kJobMemoryBytes at least): a job allocates it
// before it creates its output, so that a lack of memory is met while nothing has been written;
// otherwise transformFile allocates its own (std::bad_alloc when there is none).
std::uint64_t transformFile(File& source, const KeyStream& key, JobObserver& observer,
                            const BlockSink& sink, bool sinkWaits = false,
                            const BlockMemory* memory = nullptr);

// One file pushed through the cipher into another: encryption and decryption alike, since the
// transform is its own inverse. The steps are separate so that a screen can do its own work
// between them (draw a key after the files are open, show it before they are closed).
class FileJob {
public:
    // What the job is told before it touches the output.
    struct Options {
        // The source is to be deleted afterwards: a source that is a symbolic link is refused,
        // since deleting it would delete only the link.
        bool deleteSource = false;
        // The key text, when it is known before the output is created (decryption): an empty
        // one with a source that is not empty is refused, since the job could not transform
        // even the first byte.
        std::optional<std::string_view> keyText;
        // With deleteSource, the output must be a regular file: a device or a pipe keeps nothing
        // that would make up for the deleted source.
    };

    // Opens the source for reading only, then starts the output (Output: a temporary file beside
    // it that takes its name only when the job is finished; an existing file of that name is
    // untouched until then), with no wider permission bits than the source's. Refused with
    // JobError before the output is touched: the options' refusals, an output that is the
    // source itself (the same name in another form, a link), and with deleteSource an output
    // that is not a regular file. Output's own refusals (a file the user may not write) throw
    // std::system_error.
    FileJob(const std::filesystem::path& source, const std::filesystem::path& output,
            const Options& options);
    FileJob(const std::filesystem::path& source, const std::filesystem::path& output)
        : FileJob(source, output, Options{}) {}

    std::uint64_t size() const { return size_; }

    // Transforms the whole source into the output. On any error or a stop, the output is settled
    // at once by the stop rule (Output::abandon): it keeps exactly the bytes transformed so far
    // when its name was free, while a file that had the name stays as it was; the error says
    // which (rethrowSettled).
    void run(const KeyStream& key, JobObserver& observer);

    // Puts the complete output in place and closes the source: flushed to stable storage first
    // when it replaces a file or the source is to be deleted, otherwise renamed into its free
    // name at once. `stopAsked` is called every few milliseconds while the system flushes (a
    // window processes its events there) and right before the rename: a stop asked by then
    // settles the output by the stop rule and throws JobStopped, with nothing deleted. Once the
    // name is taken the job is done: with deleteSource the source is then deleted, but only
    // while its path still names the file that was read and that file is as it was when the job
    // began (JobError otherwise, and for a source that is a symbolic link).
    void finish(bool deleteSource, const std::function<bool()>& stopAsked = {});

    // The output, for what a program says about it.
    const Output& output() const { return output_; }

    // Settles the output by the stop rule, for a job that ends between run() and finish(), and
    // says what is under its name now.
    OutputLeft abandon() { return output_.abandon(); }

private:
    std::unique_ptr<BlockMemory> memory_;
    File source_;
    FileStamp sourceStamp_;
    Output output_;
    std::uint64_t size_ = 0;
};

// A job is about to delete the file at `path` that it has read: refuses (JobError) when the path
// is a symbolic link, which would go while the file it names stayed.
void refuseLinkToDelete(const std::filesystem::path& path);

// A job whose output took its name is about to delete `processed`, what it read: a stop asked
// by now (`stopAsked` says yes) keeps it, and ends the job with JobStopped saying that `output` is
// complete and `processed` was not deleted.
void refuseStopBeforeDeleting(const std::function<bool()>& stopAsked,
                              const std::filesystem::path& output,
                              const std::filesystem::path& processed);

// A job is about to read the file at `path` and delete it afterwards: refuses (JobError) one that
// is not a regular file on a disk or that the user may not delete (checkDeletable), before
// anything is read.
void refuseUndeletable(const std::filesystem::path& path);

// An output rule's check that refuses (JobError) an output that is the file `input`, which the
// job reads; `what` names that file in the message ("the source").
std::function<void(const FileIdentity&)> refuseIdentityOf(const File& input, const char* what);

}  // namespace kavrel
