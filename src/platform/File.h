#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace kavrel {

// Which file an open handle or a path refers to, whatever name reached it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// An open file on a plain descriptor. Every failing call throws std::system_error whose text
// names the file and the reason ("cannot read '/a/b': Input/output error").
class File {
public:
    // Opens an existing file for reading and writing, as sources and archives are opened:
    // a file that may not be written cannot be opened.
    static File openExisting(const std::filesystem::path& path);

    // Opens the file that will receive output, creating it when missing. It is not truncated
    // yet, so the caller can compare its identity with the files it reads before calling
    // truncateToEmpty(). With noFollow, a symbolic link as the last part of the path is refused
    // instead of followed.
    static File openOutput(const std::filesystem::path& path, bool noFollow = false);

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

// Deletes a file outright; throws std::system_error when it cannot.
void removeFile(const std::filesystem::path& path);

// The character that ends a folder name in a path typed by the user.
#ifdef _WIN32
inline constexpr char kFolderSeparator = '\\';
#else
inline constexpr char kFolderSeparator = '/';
#endif

}  // namespace kavrel
