#pragma once

// What the Windows halves of platform/ share: a handle that closes itself, what a handle refers
// to, and the calls that open, hold, rename and delete files by their handles.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <utility>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/WindowsError.h"

namespace kavrel::windows {

[[noreturn]] void failWith(const char* what, const std::filesystem::path& path, int error);
[[noreturn]] void fail(const char* what, const std::filesystem::path& path,
                       DWORD error = GetLastError());

// A handle that closes itself.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    void reset() {
        if (valid()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Examined {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // the last write, in 100 ns units
    std::int64_t changed = 0;   // the last change of its content or attributes, in the same units
    DWORD attributes = 0;
    DWORD type = FILE_TYPE_UNKNOWN;  // FILE_TYPE_DISK for a file on a disk
    bool folder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool regular() const { return type == FILE_TYPE_DISK && !folder(); }
};

// What an open handle refers to. A device or a pipe has no file index: its identity is all zero,
// which no file on a disk has.
bool examine(HANDLE handle, Examined& examined);
detail::Found foundFrom(const Examined& examined);
bool examinePath(const std::filesystem::path& path, bool followLink, Examined& examined);

// A C run-time descriptor that owns `handle` (closed with it), and the handle of one.
int descriptorFor(Handle handle, const std::filesystem::path& path, int mode);
HANDLE handleOf(int fd);

DWORD attributesForPermissions(unsigned permissions);

// Creates a file that is not there (a link at the path counts as there) for writing.
Handle createExclusive(const std::filesystem::path& path, unsigned permissions);

// A job holds its temporary files by a lock on one byte far past any end of file, which no
// reader or writer of the file ever touches; heldByAJob of another job tries the same lock.
bool holdByLock(HANDLE handle);

// Closing the last handle of a deleted file is when the file system frees its blocks; a thread
// of its own does it, so that freeing a large file never holds up the caller.
void releaseInBackground(Handle handle);

// Gives the file open on `handle` (opened with DELETE access) the name `to` in its folder.
bool renameOpenFile(HANDLE handle, const std::filesystem::path& to);

// Takes the name of the file open on `held` (opened with DELETE access, the last part of the
// path not followed) out of its folder at once. A file that others hold open without letting it
// be deleted stays, and this fails.
void removeHeld(Handle held, const std::filesystem::path& path);

Handle openForDeletion(const std::filesystem::path& path);

}  // namespace kavrel::windows
