#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cipher/Job.h"
#include "platform/BlockMemory.h"
#include "platform/SaveFile.h"

namespace kavrel {

// One file to pack: the name it is stored under, as the system spells file names (UTF-8 here),
// and the file whose bytes are packed.
struct ArchiveEntry {
    std::string name;
    std::filesystem::path source;
};

// Told which file's content is about to be packed (its index in the list, from 0); the
// observer's progress reports that follow are positions within that file.
using FileStarted = std::function<void(std::size_t index)>;

// Packs files into one encrypted archive. The steps are separate so that a screen can do its
// own work between them: the constructor refuses or creates the archive, run() writes it and
// draws the key text, finish() closes it and deletes the packed files when asked.
class ArchiveWriter {
public:
    // Refuses with JobError, before anything is created or truncated:
    // - more than 254 files;
    // - a name that is empty, ".", "..", holds "/", "\" or a zero byte, or has a character that
    //   windows-1251 cannot represent exactly (it could not be extracted under that name);
    // - a key length outside kMinKeyLength ... kMaxKeyLength (parseKeyLength reads a box's text);
    // - two names that would name one file in the folder they are unpacked into (the second
    //   would replace the first);
    // - an archive path that reaches one of the files to pack;
    // - with deleteSources, a file to pack that is a symbolic link (only the link would go), and
    //   an archive path that names no regular file (a device or a pipe keeps nothing);
    // - a file to pack that cannot be opened for reading (std::system_error naming it) or is not
    //   a regular file (a folder, a pipe, a device, a socket: it could not be read twice, should
    //   a key have to be drawn again).
    // Then starts the archive (Output: a temporary file beside it that takes its name only when
    // the job is finished), with no wider permission bits than the files to pack have in common.
    // File errors throw std::system_error naming the file.
    ArchiveWriter(std::vector<ArchiveEntry> entries, const std::filesystem::path& archive,
                  std::int32_t keyLength, bool deleteSources = false);

    const std::vector<ArchiveEntry>& entries() const { return entries_; }

    // Writes the count byte, draws the key text, writes every name segment, then every file's
    // content, each file opened, streamed block by block and closed in turn. Before each block
    // the observer is asked whether to stop (JobStopped); after it, the position reached in that
    // file is reported; startingFile is told before each file's content. Names are written
    // without asking or reporting.
    //
    // When the cipher text of a segment turns out to contain the end marker (which would end
    // that segment early when unpacked), a new key text is drawn and the archive is written
    // again from its start, with startingFile told about the files again; a file that is then
    // another file or of another size than the first time fails the job (JobError). After
    // kMaxKeyDraws keys, or once every key of this length has failed, it gives up with
    // JobError.
    //
    // On any error or a stop, the archive is settled at once: it keeps exactly what was written
    // so far when its name was free, while a file that had the name stays as it was
    // (Output::abandon).
    void run(JobObserver& observer, const FileStarted& startingFile = {});

    // The key text the archive was written with; empty until run() succeeds.
    const std::string& keyText() const { return keyText_; }

    // Puts the complete archive in place: flushed to stable storage first when it replaces a
    // file or the packed files are to be deleted, otherwise renamed into its free name at once.
    // `stopAsked` is called every few milliseconds while the system flushes and right before the
    // rename: a stop asked by then settles the archive by the stop rule and throws JobStopped,
    // with nothing deleted. Once the name is taken the job is done: with deleteSources every
    // packed file is then deleted under the path it was opened with, all or none
    // (removeProcessedFiles): a path that is a symbolic link, that no longer names the file that
    // was packed, or whose file changed or cannot be moved, keeps every file, and it throws.
    void finish(bool deleteSources, const std::function<bool()>& stopAsked = {});

    // Settles the archive by the stop rule, for a job that ends between run() and finish(), and
    // says what is under its name now.
    OutputLeft abandon() { return archive_.abandon(); }

    static constexpr int kMaxKeyDraws = 8;

private:
    void writeWithKeysDrawn(JobObserver& observer, const FileStarted& startingFile);
    void writeArchive(const std::string& keyText, JobObserver& observer,
                      const FileStarted& startingFile);

    std::vector<ArchiveEntry> entries_;
    std::vector<std::string> storedNames_;  // windows-1251
    std::vector<FileStamp> packedStamps_;   // of each file as it was opened and packed
    std::int32_t keyLength_;
    std::unique_ptr<BlockMemory> memory_;  // the files' blocks; allocated before the archive
    Output archive_;
    std::string keyText_;
};

}  // namespace kavrel
