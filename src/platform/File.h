#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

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
    Folder(std::intptr_t handle, std::filesystem::path path)
        : handle_(handle), path_(std::move(path)) {}
    std::intptr_t handle_ = -1;  // a descriptor; on Windows a HANDLE
    std::filesystem::path path_;
};

// A file being written for output, put in place only once it is complete (a save-file): the
// bytes go into a new temporary file in the output's own folder (".NAME.kavrel-partial-..."),
// and commit() makes it durable and renames it over the name. Until then a file under the name
// is untouched. An output that is not a regular file (a device, a pipe, a descriptor the
// program was handed, as /dev/stdout names one) is written as it is, with no temporary file.
//
// An output that is never committed (a job that failed or was stopped) keeps what a stopped job
// has always kept, where that loses nothing: when the name is free, the bytes written so far are
// moved into place; when a file has the name, that file stays and the partial one is discarded.
// Temporary files are also removed when kavrel-cli is ended by a signal (removeTemporaryFiles).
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

    // Flushes the new file to stable storage, renames it over the name, flushes the folder. The
    // file that had the name goes only by that rename (its blocks are freed in the background).
    // `whileWaiting`, when given, is called every few milliseconds while the system works, so
    // that a window keeps processing its events.
    void commit(const std::function<void()>& whileWaiting = {});

    // Settles an output that is not to be committed, as described above. Never throws.
    void abandon() noexcept;

private:
    void discard() noexcept;  // removes the temporary file, whatever the name holds

    std::shared_ptr<const Folder> folder_;
    std::filesystem::path name_;        // in folder_
    std::filesystem::path temporary_;   // in folder_; empty when written as it is
    std::filesystem::path shownPath_;   // the output's path as the caller named it
    File file_;
    bool replaces_ = false;
    bool settled_ = true;
    int registration_ = -1;  // its slot among the temporary files to remove on a signal
};

// Removes every temporary file of an Output that is still open, with no more than the calls a
// signal handler may make; for a handler that ends the program.
void removeTemporaryFiles() noexcept;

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
// (a link not to be followed, a file that is not regular, the identity refused), or nothing when
// the path can take the output. Lets a job check all its outputs before it creates the first.
void checkOutputPath(const std::filesystem::path& path, const OutputRule& rule);

// The same for Output::createIn(folder, name, rule).
void checkOutputIn(const Folder& folder, const std::filesystem::path& name, const OutputRule& rule);

// Whether the path (its last part not followed, if it is a link) names the file `identity`.
bool stillNames(const std::filesystem::path& path, const FileIdentity& identity);

// Deletes the file at `path` only while the path still names the file `processed` and holds what
// it held then (same identity, size and times: it was not replaced, moved away or rewritten in
// place meanwhile, nor is it a link to it); otherwise keeps it and throws. The name and the file
// are tied together before it goes: the file is first renamed aside to a private name in its
// folder, and what was moved is checked again before it is deleted (or renamed back). Freeing
// the file's blocks is left to a background thread.
void removeProcessedFile(const std::filesystem::path& path, const FileStamp& processed);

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
