#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/ArchiveInput.h"
#include "cipher/Job.h"
#include "cipher/KeyStream.h"
#include "platform/File.h"

namespace kavrel {

// Unpacks an encrypted archive into a folder, reading it exactly as archives have always been
// read (see docs/format.md), so that every archive written before still unpacks the same way.
// Nothing in an archive tells a right key text from a wrong one: with a wrong one, the files come
// out with other names and contents.
//
// The steps are separate so that a screen can do its own work between them: the constructor
// opens the archive, readNames() reads the names, extract() writes the files, finish() closes
// everything and deletes the archive when asked. The archive is read in blocks; before each block
// the observer is asked whether to stop (JobStopped), and after it the position reached in the
// archive is reported, through both passes, so progress runs over the whole archive.
class ArchiveReader {
public:
    // Opens the archive for reading only and takes its size. Throws std::system_error naming
    // the file.
    explicit ArchiveReader(const std::filesystem::path& archive);
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    std::uint64_t size() const { return size_; }

    // Reads the count byte and every name. Fails (JobError) on an empty archive, on an empty key
    // text when the archive holds files, and refuses a name that could not be extracted as a
    // plain file in one folder: an empty one, ".", "..", one holding "/" or "\", one longer than
    // a file name can be (kMaxFileNameBytes as the system spells it). Nothing has been created
    // when it fails.
    void readNames(const KeyStream& key, JobObserver& observer);

    // The names read, as the system spells file names, in archive order.
    const std::vector<std::string>& names() const { return names_; }

    // Writes every file into `folder` (the current folder when empty) under its name, replacing a
    // file of that name by a new one (never written through: a hard link elsewhere keeps its
    // content), with no wider permission bits than the archive's. Refuses (JobError), before
    // creating anything: a name that reaches a symbolic link or anything but a regular file in
    // the folder, and a name that reaches the archive itself. Fails (JobError) when the archive
    // ends inside a file, without the end marker that closes it: the archive was cut short. On a
    // stop or a failure, the files done stay, and the one being written keeps what was read of it.
    void extract(const std::filesystem::path& folder, JobObserver& observer);

    // Closes the archive and the extracted files. With deleteArchive (only after extract()
    // succeeded and gave back at least one file), the extracted files are first flushed to
    // stable storage, then the archive is deleted, but only while its path still names the file
    // that was read (JobError otherwise).
    void finish(bool deleteArchive);

    // Bytes of a stored name that are kept while it is read: a longer name is refused, since no
    // file system takes a file name that long.
    static constexpr std::size_t kMaxNameBytes = 4096;

private:
    // How the file for `output` is put in place.
    OutputRule outputRule(const std::filesystem::path& output) const;

    File archive_;
    FileIdentity archiveIdentity_;
    std::uint64_t size_ = 0;
    ArchiveInput input_;
    std::optional<KeyStream> key_;
    std::vector<std::string> names_;
    std::vector<File> outputs_;  // kept open until finish(), to be flushed before a deletion
    bool extracted_ = false;
};

}  // namespace kavrel
