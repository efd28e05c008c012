#pragma once

// What the Windows halves of platform/ share: a handle that closes itself, what a handle refers
// to, and the calls that open, hold, rename and delete files by their handles, in a folder held
// open by its own handle.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/WindowsError.h"

namespace kavrel::windows {

[[noreturn]] void failWith(const char* what, const std::filesystem::path& path, int error);
// A sharing violation (another program has the file open and does not share it) says so:
// "cannot open 'PATH': it is open in another program", with EBUSY as its value.
[[noreturn]] void fail(const char* what, const std::filesystem::path& path,
                       DWORD error = GetLastError());

// The category of a failure that another program's hold on a file caused: its words say so.
const std::error_category& inUseCategory();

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

// What a job asks for of a file it creates for output: to write it, and to give it the access
// list of a file it replaces.
constexpr ACCESS_MASK kCreatedAccess =
    GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC;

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

// The name `name` has in a folder, as Windows reads the last part of a path (trailing dots and
// blanks dropped); nothing when it is not one name that a held folder can be asked for by itself:
// a device's ("NUL", "com1.txt"), "." or "..", or one with a folder separator in it.
std::optional<std::wstring> nameInFolder(const std::filesystem::path& name);

// Opens, or creates, `name` in `folder` through the folder's own handle (NtCreateFile relative to
// it), never through the folder's path again: a junction on the way to the folder repointed
// meanwhile changes nothing. `disposition` and `options` are NtCreateFile's (FILE_OPEN or
// FILE_CREATE; FILE_NON_DIRECTORY_FILE, FILE_OPEN_REPARSE_POINT); the handle is synchronous, as
// CreateFileW's are. A name that nameInFolder does not take is opened by its path, as Windows
// reads it. An invalid handle on failure, with GetLastError() saying why.
Handle openIn(const Folder& folder, const std::filesystem::path& name, ACCESS_MASK access,
              ULONG share, ULONG disposition, ULONG options,
              ULONG attributes = FILE_ATTRIBUTE_NORMAL);

// Gives the file open on `handle` (with DELETE access) the name `to` in `folder`, over a file
// there when `replace`. False on failure, with GetLastError() saying why (ERROR_ALREADY_EXISTS
// when `to` is taken and not to be replaced).
bool renameOpenFile(HANDLE handle, const Folder& folder, const std::filesystem::path& to,
                    bool replace);

// Whether the file open on `handle` has the name `name` in its folder now (letter case aside).
bool hasName(HANDLE handle, const std::filesystem::path& name);

// Opens `name` in `folder` (its last part not followed, a folder too) to delete it or move it
// aside, sharing everything, with `more` access besides.
Handle openToDelete(const Folder& folder, const std::filesystem::path& name, ACCESS_MASK more);

// Whether another program has `name` in `folder` open without letting it be deleted, which keeps
// any other file from taking its name.
bool openInAnotherProgram(const Folder& folder, const std::filesystem::path& name);

// The errno value for a failed rename onto `to` in `folder` (GetLastError() of it): EBUSY when
// another program's hold on the file there kept it from being replaced.
int renameError(const Folder& folder, const std::filesystem::path& to, bool replace, DWORD error);

// Marks the file open on `handle` (with DELETE access) to be deleted when its last handle is
// closed, or takes the mark away. Until then it keeps its name. A read-only file cannot be marked.
bool markForDeletion(HANDLE handle, bool deleted);

// Sets or clears the read-only attribute of the file open on `handle` (with FILE_WRITE_ATTRIBUTES
// access), its other attributes kept.
bool setReadOnly(HANDLE handle, bool readOnly);

// Deletes the file open on `held` (opened with DELETE and FILE_WRITE_ATTRIBUTES access, the last
// part of its name not followed), which has the name `name` in `folder`: its name goes at once
// and the file with it (a read-only file too), or, where the system cannot do that (FAT, older
// Windows, wine), it is renamed aside to a private name and marked to be deleted as it is closed.
// Returns ERROR_SUCCESS, `held` then given up; or the Win32 error, with `held` still the caller's
// and the file under `name` as it was (a file that others hold open without letting it be
// deleted stays so).
DWORD removeHeld(Handle& held, const Folder& folder, const std::filesystem::path& name);

// Deletes the file open on `handle` as other systems do: its name is gone at once, even while
// others have it open, and a read-only file goes too. False where the system or the file system
// cannot (FAT, older Windows, wine).
bool deleteNameNow(HANDLE handle);

// A job holds its temporary files by a lock on one byte far past any end of file, which no
// reader or writer of the file ever touches; heldByAJob of another job tries the same lock.
bool holdByLock(HANDLE handle);

// Closing the last handle of a deleted file is when the file system frees its blocks; a thread
// of its own does it, so that freeing a large file never holds up the caller.
void releaseInBackground(Handle handle);

// Creates a file at `path` that is not there (a link at the path counts as there) for writing.
Handle createExclusive(const std::filesystem::path& path, unsigned permissions);

}  // namespace kavrel::windows
