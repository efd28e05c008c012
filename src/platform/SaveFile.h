#pragma once

// The save-file: how an output is written and put in place under its name.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/File.h"

namespace kavrel {

// How a file that receives output is put in place. The one rule for every path the program
// writes: an existing regular file is never written through (a hard link elsewhere keeps its
// content); the new content goes into a temporary file beside it, which takes the name only once
// it is complete (Output).
struct OutputRule {
    // A symbolic link as the last part of the path: followed (the file it names is replaced, a
    // link to nothing yet creates that file) or refused.
    bool followLinks = true;
    // Anything but a regular file at the path (a device, a pipe) refused rather than written to.
    // When allowed, such a file is opened for writing as it is: /dev/null stays /dev/null.
    bool regularOnly = false;
    // Permission bits of the new file, at most; a file it replaces narrows them further, and the
    // umask takes its share.
    unsigned permissions = 0666;
    // Shown the identity of the file that the path names now, before anything is done to it and
    // again as the output takes its name; throws to refuse (the output would be a file the job
    // reads). The output keeps it: it holds what it needs by value.
    std::function<void(const FileIdentity&)> refuseExisting;
    // The job is expected to delete what it read once the output is in place, so the output will
    // be flushed to stable storage: its writeback is started while it is written, so that the
    // flush at the end has little left to wait for. (Only a hint: commit() decides.)
    bool durable = false;
};

// What is under an output's name once its job has settled it.
enum class OutputLeft {
    open,         // not settled yet
    complete,     // the complete output took the name
    earlierKept,  // a file that had the name stays as it was; nothing of the job's is there
    partial,      // the name was free: it holds what was written before the job ended
    nothing,      // the name was free and nothing of the job's could be put there
    asItIs,       // a device or a pipe, written as it is: what was written went there
    keptAside,    // another file took the name while the job ran and stays as it is; the
                  // complete output is kept under a name of its own beside it (Output::keptAs)
};

// A file being written for output, put in place only once it is complete (a save-file). The
// bytes go into a new file in the output's own folder that has no name yet where the file system
// allows it (Linux: O_TMPFILE; Windows: a file marked to be deleted when it is closed), so that a
// program ended by SIGKILL or a power cut leaves nothing behind. Elsewhere (FUSE, network shares)
// it is a hidden file ".NAME.kavrel-partial-...", removed on every ending the program sees (a
// failure, a stop, the signals it handles: removeTemporaryFiles); one that a killed job left is
// named in a warning by the next job in that folder and never deleted (reportLeftoversTo).
// commit() gives the complete file the output's name. Until then a file under the name is
// untouched. An output that is not a regular file (a device, a pipe, a descriptor the program was
// handed, as /dev/stdout names one) is written as it is, with no temporary file.
//
// Refused before anything is created (std::system_error naming the output): an existing output
// that the user may not write (EACCES: "Permission denied", as cp and a shell's ">" refuse it; on
// Windows a read-only file), one in a folder that takes no new file from the user (a complete new
// file is made beside it), one that the system would not let the job rename over (a file of
// someone else's in a sticky folder such as /tmp), and one in a folder that lets files be added
// but not renamed or removed (an append-only or immutable folder), where the output could not
// take its name. A replaced file's group, access control list and extended attributes (on
// Windows its attributes and security descriptor) go to the new file; where the system will not
// let them, the new file is narrowed (no group access), never widened.
//
// The name is looked at again when the output takes it: a new output takes it only while it is
// still free, and a file that appeared under it meanwhile stays as it is (the output is then kept
// under a name of its own beside it, and commit throws saying where); a replacing output passes
// the same refusals again, and takes the access of the file it replaces now.
//
// An output that is never committed (a job that failed or was stopped) keeps what a stopped job
// has always kept, where that loses nothing: when the name is free, the bytes written so far take
// it; when a file has the name, that file stays and the partial one goes.
class Output {
public:
    // The output at `path`, by `rule`. Refusals throw before anything is created.
    static Output create(const std::filesystem::path& path, const OutputRule& rule = {});
    // The output `name` (a plain name) in `folder`, which must outlive it: a symbolic link or
    // anything but a regular file under that name is refused, whatever the rule says.
    static Output createIn(const std::shared_ptr<const Folder>& folder,
                           const std::filesystem::path& name, const OutputRule& rule);

    Output() = default;
    Output(Output&& other) noexcept;
    Output& operator=(Output&& other) noexcept;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();  // abandon()

    File& file() { return file_; }
    const std::filesystem::path& path() const { return shownPath_; }
    // Whether a file had the output's name when it was created (and will be replaced).
    bool replacesAFile() const { return replaces_; }
    // What is under the output's name, once settled.
    OutputLeft left() const { return left_; }
    // Where the complete output is when another file took its name (OutputLeft::keptAside).
    const std::filesystem::path& keptAs() const { return keptAs_; }
    // The identity of the new file (a device's or a pipe's when written as it is).
    FileIdentity identity() const { return identity_; }
    // Whether the output was flushed to stable storage, name and all, when it took its name.
    bool durable() const { return durable_; }
    // Whether the output is a regular file on a disk (not a device or a pipe written as it is).
    bool isRegular() const { return regular_; }

    // Puts the complete output in place. It is flushed to stable storage first, and its folder
    // after, when `durable` (the job will delete what it read) or when it replaces a file (a
    // crash must not cost the file it replaces); otherwise it takes the free name at once, as cp
    // and tar do: a crash can at worst lose the new output. The file that had the name goes only
    // by that one step (its blocks are freed in the background).
    //
    // `stopAsked`, when given, is called every few milliseconds while the system flushes (a
    // window processes its events there) and once more right before the name is taken. Once it
    // has said yes, the output is not put in place: it is settled by the stop rule (abandon())
    // and commit returns false. True once the name is taken: from then on a stop changes nothing.
    // Throws when the name cannot be taken (the output is settled then, and left() says how).
    bool commit(bool durable, const std::function<bool()>& stopAsked = {});

    // Settles an output that is not to be committed, as described above, and tells what is
    // under its name now. Never throws.
    OutputLeft abandon() noexcept;

private:
    void discard() noexcept;  // drops the temporary file, whatever the name holds
    // Takes the name for the complete file, replacing what is there when `replace`; an errno
    // value when it cannot.
    int takeName(bool replace);
    // Where the output may not take its name (another file took it since the output was created,
    // or what is there now is refused): keeps the complete file aside under a name of its own and
    // throws `why`; left() and keptAs() say where it is.
    [[noreturn]] void keepAside(const std::string& why);
    std::string takenMeanwhile() const;

    std::shared_ptr<const Folder> folder_;
    std::filesystem::path name_;       // in folder_
    std::filesystem::path temporary_;  // in folder_: the temporary file's name, or the private
                                       // name it takes on its way to a name already taken
    bool unnamed_ = false;             // the temporary file has no name (goes when closed)
    unsigned permissions_ = 0666;      // the bits it was made with, at most
    std::filesystem::path shownPath_;  // the output's path as the caller named it
    std::filesystem::path keptAs_;
    OutputRule rule_;
    File file_;
    FileIdentity identity_;
    std::optional<FileStamp> replaced_;  // the file that had the name when the output began
    bool replaces_ = false;
    bool settled_ = true;
    bool durable_ = false;
    bool regular_ = true;
    OutputLeft left_ = OutputLeft::open;
    int registration_ = -1;  // its slot among the temporary files to remove on a signal
};

// Removes every named temporary file of an Output that is still open, with no more than the calls
// a signal handler may make; for a handler that ends the program. (A temporary file with no name
// goes with the program by itself.)
void removeTemporaryFiles() noexcept;

// A hidden file that a job of this program made and could not remove because it was ended first
// (SIGKILL, a power cut): an output's partial file, or a file moved aside to be deleted.
struct Leftover {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::chrono::system_clock::time_point modified;
};

// Told of each leftover in a folder that an output is created in (once for each Folder held), for
// a program that says so (kavrel-cli warns on standard error): a file under such a name that no
// job holds and that was last written more than a minute ago. Nothing is ever deleted for it: a
// file under such a name may be another job's, seen through another view of the folder, or the
// user's own. Set once, before any job.
void reportLeftoversTo(std::function<void(const Leftover&)> report);

// What would stop Output::create(path, rule) before it touches anything: throws the same refusal
// (a link not to be followed, a file that is not regular, the identity refused, a file or a
// folder the user may not write), or nothing when the path can take the output. Lets a job check
// all its outputs before it creates the first, and before it reads anything.
void checkOutputPath(const std::filesystem::path& path, const OutputRule& rule);

// The same for Output::createIn(folder, name, rule).
void checkOutputIn(const Folder& folder, const std::filesystem::path& name, const OutputRule& rule);

// Flushes the regular file `name` in `folder`, and the folder's entries, to stable storage: for an
// output that took its name unflushed and turns out to need it (its job will delete what it
// read). Throws std::system_error.
void flushFileIn(const Folder& folder, const std::filesystem::path& name);

}  // namespace kavrel
