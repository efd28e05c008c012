#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/ArchiveInput.h"
#include "cipher/Job.h"
#include "cipher/KeyStream.h"
#include "platform/SaveFile.h"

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
    // text when the archive holds files, on an archive that ends before its last name is closed
    // by its end marker (cut short), and refuses a name that could not be extracted as a plain
    // file in one folder: an empty one, ".", "..", one holding "/" or "\", one longer than a
    // file name can be (kMaxFileNameBytes as the system spells it). A name holding a control
    // character (bytes 00 to 1F and 7F; a zero byte ends a name) or the byte 98, which
    // windows-1251 leaves unassigned, is refused too: no name was ever stored so, and such names
    // are what a key text that does not fit the archive makes of its names. Nothing has been
    // created when it fails.
    void readNames(const KeyStream& key, JobObserver& observer);

    // The names read, as the system spells file names, in archive order.
    const std::vector<std::string>& names() const { return names_; }

    // Writes every file into `folder` (the current folder when empty), which is opened once
    // and held, so that every file lands in that very folder even if it is moved or replaced
    // meanwhile. Each file is an Output under its name: written into a temporary file and
    // renamed over the name once complete (a file of that name is replaced by a new one, never
    // written through: a hard link elsewhere keeps its content), with no wider permission bits
    // than the archive's, and closed before the next one starts. A file that replaces another is
    // flushed to stable storage before it takes its name, as is every file when `durable` (the
    // archive is to be deleted afterwards); a new file whose name was free is not.
    //
    // Refuses (JobError), before creating anything: a name that reaches a symbolic link or
    // anything but a regular file in the folder, a name that reaches the archive itself, and a
    // name that the user may not write. A name that the folder takes for one under which this
    // job extracted another file ("a" then "A" in a folder that ignores letter case, a short
    // name on Windows) does not replace that file: it is skipped, and foldedNames() says so; nor
    // does a name that is another name of a file the folder held before (a short name on
    // Windows).
    // Fails (JobError) when the archive ends inside a file, without the end marker that closes
    // it: the archive was cut short. On a stop or a failure, the files done stay, and the one
    // being written is settled by Output::abandon (what was read of it, under its name only
    // while that was free). `stopAsked` is called every few milliseconds while the system
    // flushes and before each file takes its name: a stop then settles that file by the stop
    // rule (JobStopped).
    void extract(const std::filesystem::path& folder, JobObserver& observer,
                 const std::function<bool()>& stopAsked = {}, bool durable = false);

    // After extract(): the first name that the archive holds twice, spelled the same (the later
    // file replaced the earlier one), as the system spells it; nothing when every name is one
    // file's.
    const std::optional<std::string>& repeatedName() const { return repeatedName_; }
    // After extract(): whether bytes follow the end marker of the last file (another archive
    // appended to this one, say), which unpacking did not read.
    bool hasTrailingBytes() const { return trailingBytes_; }

    // Two names of the archive that the folder keeps as one file: the earlier one is in the
    // folder; the later one was not extracted (or, found after the job, no longer leads to what
    // was extracted under it).
    struct FoldedNames {
        std::string kept;
        std::string lost;
        // `kept` is a file the folder held before the job (of which `lost` is a short name).
        bool wasThere = false;
    };
    // After extract(): every such pair; the job did not unpack the archive as one whole.
    const std::vector<FoldedNames>& foldedNames() const { return folded_; }
    // The sentence that tells of a pair: "the archive holds 'a' and 'A', which this folder keeps
    // as one file; the folder holds only 'a'".
    static std::string foldedText(const FoldedNames& names);

    // Closes the archive. Fails (JobError), keeping the archive, when names were folded together
    // (foldedNames()). With deleteArchive (only after extract() succeeded and gave back at least
    // one file, with no name twice and nothing after the last file), every extracted file not
    // flushed yet is flushed to stable storage, and the archive is then deleted, but only while
    // its path still names the file that was read and that file is as it was (JobError
    // otherwise). A stop asked by then (`stopAsked` says yes) keeps the archive (JobStopped).
    void finish(bool deleteArchive, const std::function<bool()>& stopAsked = {});

    // Bytes of a stored name that are kept while it is read: a longer name is refused, since no
    // file system takes a file name that long.
    static constexpr std::size_t kMaxNameBytes = 4096;

private:
    // How the file for `output` is put in place.
    OutputRule outputRule(const std::filesystem::path& output, bool durable) const;

    File archive_;
    FileStamp archiveStamp_;
    std::uint64_t size_ = 0;
    ArchiveInput input_;
    std::optional<KeyStream> key_;
    std::vector<std::string> names_;
    std::optional<std::string> repeatedName_;
    // What this job put in the folder, in archive order: each name with the file extracted under
    // it, and whether that file was flushed when it took the name.
    struct Extracted {
        std::string name;
        std::filesystem::path file;  // the name as the system spells it
        FileIdentity identity;
        bool durable = false;
    };
    std::shared_ptr<const Folder> folder_;
    std::vector<Extracted> extracted_;
    std::vector<FoldedNames> folded_;
    bool trailingBytes_ = false;
    bool extractedAll_ = false;
};

}  // namespace kavrel
