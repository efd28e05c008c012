#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace kavrel {

// Which file an open handle or a path refers to, whatever name reached it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// How a file that receives output is put in place. The one rule for every path the program
// writes: an existing regular file is never written through (a hard link elsewhere keeps its
// content), it is removed and a new file is created in its place, with the permission bits asked
// for.
struct OutputRule {
    // A symbolic link as the last part of the path: followed (the file it names is replaced, a
    // link to nothing yet creates that file) or refused.
    bool followLinks = true;
    // Anything but a regular file at the path (a device, a pipe) refused rather than written to.
    // When allowed, such a file is opened for writing as it is: /dev/null stays /dev/null.
    bool regularOnly = false;
    // Permission bits of the new file; the umask still takes its share.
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

    // Puts a new file for output at `path` by `rule`, then opens it for writing. Refusals and
    // failures throw before the file that was there is touched; once it has been removed, the
    // blocks it held are released in the background, so that freeing a large file never holds
    // up the caller.
    static File createOutput(const std::filesystem::path& path, const OutputRule& rule = {});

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

    // Reads up to buffer.size() bytes; 0 means the end of the file.
    std::size_t read(std::span<std::uint8_t> buffer);
    void writeAll(std::span<const std::uint8_t> bytes);
    void truncateToEmpty();  // regular files only; other kinds are left as they are
    void seekToStart();

    // Flushes the file's data and its directory entry to stable storage.
    void makeDurable();
    void close();

private:
    File(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

// Identity of the file a path names, following symbolic links; false when there is none.
bool identityOf(const std::filesystem::path& path, FileIdentity& identity);

// The permission bits (0777 at most) of the file a path names, following symbolic links; 0777
// when it cannot be examined.
unsigned permissionsOf(const std::filesystem::path& path);

// Whether the last part of the path is a symbolic link.
bool isSymbolicLink(const std::filesystem::path& path);

// What would stop createOutput(path, rule) before it touches anything: throws the same refusal
// (a link not to be followed, a file that is not regular, the identity refused), or nothing when
// the path can take the output. Lets a job check all its outputs before it creates the first.
void checkOutputPath(const std::filesystem::path& path, const OutputRule& rule);

// Whether the path (its last part not followed, if it is a link) names the file `identity`.
bool stillNames(const std::filesystem::path& path, const FileIdentity& identity);

// Deletes the file at `path` only while the path still names the file `processed` (it was not
// replaced or moved away meanwhile, nor is it a link to it); otherwise keeps it and throws.
// Like createOutput, it leaves freeing the file's blocks to a background thread.
void removeProcessedFile(const std::filesystem::path& path, const FileIdentity& processed);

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
