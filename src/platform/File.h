#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kavrel {

// Which file an open handle or a path refers to, whatever name reached it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file's state as a job found it, to tell afterwards whether it changed meanwhile: the same
// file rewritten in place keeps its identity but not its size or times.
struct FileStamp {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // last write, in nanoseconds (Windows: its own 100 ns units)
    std::int64_t changed = 0;   // last change of its status; 0 where the system keeps none
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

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
    // Shown the identity of the file that the path names now, before anything is done to it;
    // throws to refuse (the output would be a file the job reads).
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
};

// An open file on a plain descriptor. Every failing call throws std::system_error whose text
// names the file and the reason ("cannot read '/a/b': Input/output error").
class File {
public:
    // Opens an existing file for reading only, as sources and archives are opened: a read-only
    // file, a pipe or a file on a read-only disk can be read. A folder is refused.
    static File openForReading(const std::filesystem::path& path);

    // Creates a file that must not exist yet, for writing; a file already there is left alone.
    static File createNew(const std::filesystem::path& path);

    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();  // closes quietly; call close() to learn of a failure

    bool isOpen() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }
    FileIdentity identity() const;
    std::uint64_t size() const;
    unsigned permissions() const;  // the permission bits, 0777 at most
    FileStamp stamp() const;
    bool isRegular() const;  // a file on a disk, not a pipe, a device or a socket
    // Whether what is written is written back to the disk as it goes (a file that will be
    // flushed when complete): a write may then wait on the disk.
    bool writtenBackAsItGoes() const { return eagerWriteback_; }

    // Reads up to buffer.size() bytes; 0 means the end of the file.
    std::size_t read(std::span<std::uint8_t> buffer);
    void writeAll(std::span<const std::uint8_t> bytes);
    void truncateToEmpty();  // regular files only; other kinds are left as they are
    void seekToStart();

    // Flushes the file's data to stable storage; a pipe or a device has nothing to keep and
    // passes. (Its name is made durable with its folder: Output::commit.)
    void flushData();
    void close();

private:
    friend class Output;
    friend struct FileAccess;
    File(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
    // Set for a file that will be flushed when complete: every kWritebackStep bytes written, the
    // system is asked to start writing back what it holds of the file.
    bool eagerWriteback_ = false;
    std::uint64_t sinceWriteback_ = 0;
};

// A folder held open for a job: the files of the job are created, renamed and checked relative to
// it, so that the folder moved away and replaced by a link meanwhile cannot send them elsewhere
// (on Windows it is held so that it cannot be moved or deleted while the job runs).
class Folder {
public:
    // Opens the folder at `path` (the current folder when empty). Throws std::system_error.
    static Folder open(const std::filesystem::path& path);

    Folder() = default;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` in this folder, for messages and for the calls that take a whole path.
    std::filesystem::path pathOf(const std::filesystem::path& name) const;
    std::intptr_t handle() const { return handle_; }

private:
    friend void removeLeftovers(const Folder& folder) noexcept;
    Folder(std::intptr_t handle, std::filesystem::path path)
        : handle_(handle), path_(std::move(path)) {}
    std::intptr_t handle_ = -1;  // a descriptor; on Windows a HANDLE
    std::filesystem::path path_;
    mutable bool leftoversCleared_ = false;  // removeLeftovers has looked through it
};

// A file being written for output, put in place only once it is complete (a save-file): the
// bytes go into a new temporary file in the output's own folder (".NAME.kavrel-partial-..."),
// which commit() renames over the name. Until then a file under the name is untouched. An output
// that is not a regular file (a device, a pipe, a descriptor the program was handed, as
// /dev/stdout names one) is written as it is, with no temporary file.
//
// Refused before anything is created (std::system_error naming the output): an existing output
// that the user may not write (EACCES: "Permission denied", as cp and a shell's ">" refuse it; on
// Windows a read-only file), one in a folder that takes no new file from the user (a complete new
// file is made beside it), and one that the system would not let the job rename over (a file of
// someone else's in a sticky folder such as /tmp). A replaced file's group, access control list
// and extended attributes (on Windows its attributes and security descriptor) go to the new
// file; where the system will not let them, the new file is narrowed (no group access), never
// widened.
//
// An output that is never committed (a job that failed or was stopped) keeps what a stopped job
// has always kept, where that loses nothing: when the name is free, the bytes written so far are
// moved into place; when a file has the name, that file stays and the partial one is discarded.
// While it exists, the temporary file is held by the job (an advisory lock; on Windows, no
// sharing of its deletion), so that a later job can tell it from one that a job ended by SIGKILL
// or a power cut left behind: the first output created in a folder removes those
// (removeLeftovers). Temporary files are also removed when a program is ended by a signal
// (removeTemporaryFiles).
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
    // The identity of the new file (a device's or a pipe's when written as it is).
    FileIdentity identity() const { return identity_; }
    // Whether the output was flushed to stable storage, name and all, when it took its name.
    bool durable() const { return durable_; }
    // Whether the output is a regular file on a disk (not a device or a pipe written as it is).
    bool isRegular() const { return regular_; }

    // Puts the complete output in place. It is flushed to stable storage first, and its folder
    // after the rename, when `durable` (the job will delete what it read) or when it replaces a
    // file (a crash must not cost the file it replaces); otherwise it takes the free name at
    // once, as cp and tar do: a crash can at worst lose the new output. The file that had the
    // name goes only by that rename (its blocks are freed in the background).
    //
    // `stopAsked`, when given, is called every few milliseconds while the system flushes (a
    // window processes its events there) and once more right before the rename. Once it has said
    // yes, the output is not put in place: it is settled by the stop rule (abandon()) and commit
    // returns false. True once the name is taken: from then on a stop changes nothing.
    bool commit(bool durable, const std::function<bool()>& stopAsked = {});

    // Settles an output that is not to be committed, as described above, and tells what is
    // under its name now. Never throws.
    OutputLeft abandon() noexcept;

private:
    void discard() noexcept;  // removes the temporary file, whatever the name holds

    std::shared_ptr<const Folder> folder_;
    std::filesystem::path name_;       // in folder_
    std::filesystem::path temporary_;  // in folder_; empty when written as it is
    std::filesystem::path shownPath_;  // the output's path as the caller named it
    File file_;
    FileIdentity identity_;
    bool replaces_ = false;
    bool settled_ = true;
    bool durable_ = false;
    bool regular_ = true;
    OutputLeft left_ = OutputLeft::open;
    int registration_ = -1;  // its slot among the temporary files to remove on a signal
};

// Removes every temporary file of an Output that is still open, with no more than the calls a
// signal handler may make; for a handler that ends the program.
void removeTemporaryFiles() noexcept;

// Told the path of each file that removeLeftovers removes, for a program that says so (kavrel-cli
// on standard error). Set once, before any job.
void reportLeftoversTo(std::function<void(const std::filesystem::path&)> report);

// Removes from `folder` the temporary files of jobs that were ended before they could remove them
// themselves (SIGKILL, a power cut): ".NAME.kavrel-partial-…" outputs and ".NAME.kavrel-deleting-…"
// files on their way out. A file that a running job holds, this program's or another's, is
// never touched. An open Folder is looked through once (a job's many outputs in one folder cost
// one look); a folder that cannot be listed is left alone. Never throws.
void removeLeftovers(const Folder& folder) noexcept;

// The descriptor that `path` names, when it names one the program has open (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N): writing to the path then means writing through that descriptor.
std::optional<int> descriptorNamedBy(const std::filesystem::path& path);

// The identity of the file open on descriptor `fd` when that file keeps or passes on what is
// written to it (a regular file, a pipe, a socket), for comparing the standard streams with the
// files of a job; false for a terminal or a device such as /dev/null, and for a closed one.
bool identityOfDescriptor(int fd, FileIdentity& identity);

// Flushes what was written through descriptor `fd` to stable storage when it is a regular file;
// a pipe, a terminal or a device passes. False, with errno set, when the flush fails.
bool flushDescriptor(int fd);

// The stamp of the file that `path` names (its last part not followed); false when there is none.
bool stampOf(const std::filesystem::path& path, FileStamp& stamp);

// Identity of the file a path names, following symbolic links; false when there is none.
bool identityOf(const std::filesystem::path& path, FileIdentity& identity);

// The permission bits (0777 at most) of the file a path names, following symbolic links; 0777
// when it cannot be examined.
unsigned permissionsOf(const std::filesystem::path& path);

// Whether the path names a regular file, following symbolic links.
bool namesRegularFile(const std::filesystem::path& path);

// Whether the last part of the path is a symbolic link.
bool isSymbolicLink(const std::filesystem::path& path);

// What would stop Output::create(path, rule) before it touches anything: throws the same refusal
// (a link not to be followed, a file that is not regular, the identity refused, a file or a
// folder the user may not write), or nothing when the path can take the output. Lets a job check
// all its outputs before it creates the first, and before it reads anything.
void checkOutputPath(const std::filesystem::path& path, const OutputRule& rule);

// The same for Output::createIn(folder, name, rule).
void checkOutputIn(const Folder& folder, const std::filesystem::path& name, const OutputRule& rule);

// The identity of what `name` in `folder` is (its last part not followed); nothing when there is
// nothing under that name.
std::optional<FileIdentity> identityIn(const Folder& folder, const std::filesystem::path& name);

// The name under which `folder` keeps the file that `name` leads to, when that is another name
// than `name` (letter case aside): on Windows, `name` is then a short 8.3 name of a file with a
// long one. Nothing when `name` is the file's own name or leads to nothing.
std::optional<std::filesystem::path> otherNameIn(const Folder& folder,
                                                 const std::filesystem::path& name);

// Flushes the regular file `name` in `folder`, and the folder's entries, to stable storage: for an
// output that took its name unflushed and turns out to need it (its job will delete what it
// read). Throws std::system_error.
void flushFileIn(const Folder& folder, const std::filesystem::path& name);

// Whether the path (its last part not followed, if it is a link) names the file `identity`.
bool stillNames(const std::filesystem::path& path, const FileIdentity& identity);

// Deletes the file at `path` only while the path still names the file `processed` and holds what
// it held then (same identity, size and times: it was not replaced, moved away or rewritten in
// place meanwhile, nor is it a link to it); otherwise keeps it and throws. The name and the file
// are tied together before it goes: the file is first renamed aside to a private name in its
// folder, and what was moved is checked again before it is deleted (or renamed back). Freeing
// the file's blocks is left to a background thread.
void removeProcessedFile(const std::filesystem::path& path, const FileStamp& processed);

// The same for several files, all or none: every one is checked first, then each is moved aside;
// only once all are aside are they deleted. When one cannot be moved (it changed, it is held, the
// system refuses), those already moved go back under their names and it throws with nothing
// deleted. A file reached by two of the paths is one file: removing one of its names is no change
// of it (hard links both go; a second spelling of one name, as a short name on Windows, goes with
// the first).
void removeProcessedFiles(const std::vector<std::filesystem::path>& paths,
                          const std::vector<FileStamp>& processed);

// Deletes a file outright (its blocks freed in the background); throws std::system_error when it
// cannot.
void removeFile(const std::filesystem::path& path);

// The longest file name, in bytes as the system spells names, that a folder can hold.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The character that ends a folder name in a path typed by the user.
#ifdef _WIN32
inline constexpr char kFolderSeparator = '\\';
#else
inline constexpr char kFolderSeparator = '/';
#endif

}  // namespace kavrel
