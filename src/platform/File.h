#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/FileStamp.h"

namespace kavrel {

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
    friend void reportLeftoversIn(const Folder& folder) noexcept;
    Folder(std::intptr_t handle, std::filesystem::path path)
        : handle_(handle), path_(std::move(path)) {}
    std::intptr_t handle_ = -1;  // a descriptor; on Windows a HANDLE
    std::filesystem::path path_;
    mutable bool leftoversLookedAt_ = false;  // reportLeftoversIn has looked through it
};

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

// The identity of what `name` in `folder` is (its last part not followed); nothing when there is
// nothing under that name.
std::optional<FileIdentity> identityIn(const Folder& folder, const std::filesystem::path& name);

// The name under which `folder` keeps the file that `name` leads to, when that is another name
// than `name` (letter case aside): on Windows, `name` is then a short 8.3 name of a file with a
// long one. Nothing when `name` is the file's own name or leads to nothing.
std::optional<std::filesystem::path> otherNameIn(const Folder& folder,
                                                 const std::filesystem::path& name);

// Whether the path (its last part not followed, if it is a link) names the file `identity`.
bool stillNames(const std::filesystem::path& path, const FileIdentity& identity);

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
