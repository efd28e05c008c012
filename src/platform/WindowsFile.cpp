// The Windows side of File.h: the same rules through the system's own calls. Paths are opened by
// their UTF-16 spelling (CreateFileW), and the files of a held folder by their names relative to
// the folder's handle (NtCreateFile); a file's identity is its volume serial number and file
// index, and a symbolic link or junction (a name-surrogate reparse point) is what a symbolic
// link is elsewhere. An open File keeps its handle as a C run-time descriptor. The rules
// themselves are File.cpp's; the save-file's calls are in WindowsSaveFile.cpp, the deleting of
// processed files in WindowsProcessedFiles.cpp.

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Quoted.h"
#include "platform/WindowsCalls.h"
#include "platform/WindowsError.h"

namespace kavrel {
namespace {

using detail::Found;
using windows::createExclusive;
using windows::deleteNameNow;
using windows::descriptorFor;
using windows::examine;
using windows::Examined;
using windows::examinePath;
using windows::fail;
using windows::failWith;
using windows::foundFrom;
using windows::Handle;
using windows::handleOf;
using windows::kShareAll;
using windows::openIn;
using windows::releaseInBackground;
using windows::removeHeld;
using windows::renameOpenFile;
using windows::shown;

// Opens `path` to look at it (no data access), following a link at its end or not.
Handle openToExamine(const std::filesystem::path& path, bool followLink) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // folders too
    if (!followLink) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return Handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              flags, nullptr));
}

unsigned permissionsFromAttributes(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444u : 0666u;
}

// A symbolic link or a junction: a reparse point that stands for another name. Other reparse
// points (files kept in the cloud, deduplicated files) are the files themselves.
bool isLinkAttributes(const std::filesystem::path& path, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return true;  // cannot tell: taken for a link
    FindClose(search);
    return IsReparseTagNameSurrogate(found.dwReserved0);
}

// The attributes of the last part of `path` itself; false when there is nothing there.
bool attributesOf(const std::filesystem::path& path, DWORD& attributes, DWORD& error) {
    attributes = GetFileAttributesW(path.c_str());
    error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS;
    return attributes != INVALID_FILE_ATTRIBUTES;
}

// Whether the last part of `path` is one of the devices that Windows opens under a file's name
// in any folder (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$), with any
// extension, a colon or blanks after it: "nul.txt", "aux.kav", "NUL:", "com1".
bool namesADevice(const std::filesystem::path& path) {
    std::wstring last = path.native();
    if (const std::size_t folderEnd = last.find_last_of(L"\\/"); folderEnd != std::wstring::npos) {
        last.erase(0, folderEnd + 1);
    }
    last = last.substr(0, last.find_first_of(L".:"));
    while (!last.empty() && last.back() == L' ') last.pop_back();
    CharUpperBuffW(last.data(), static_cast<DWORD>(last.size()));
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (last == device) return true;
    }
    return last.size() == 4 && (last.starts_with(L"COM") || last.starts_with(L"LPT")) &&
           last[3] >= L'1' && last[3] <= L'9';
}

// The name the system reaches through the link at the end of `path`; empty when there is none.
std::filesystem::path nameReachedThrough(const std::filesystem::path& path) {
    const Handle handle = openToExamine(path, true);
    if (!handle.valid()) return {};
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(
            handle.get(), name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name);
        }
        name.resize(length + 1);
    }
}

// FileDispositionInfoEx (Windows 10 1709 and later), which mingw-w64's headers do not name.
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// The attributes that FileBasicInfo sets; the others (a folder's, a link's, compression) are the
// file system's own.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The words of a failure that another program's hold on a file caused. Its values are errno
// values, as the generic category's are.
class InUseCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "in use"; }
    std::string message(int) const override { return "it is open in another program"; }
    std::error_condition default_error_condition(int value) const noexcept override {
        return std::generic_category().default_error_condition(value);
    }
};

}  // namespace

namespace windows {

void failWith(const char* what, const std::filesystem::path& path, int error) {
    detail::fail(what, path, error);
}

void fail(const char* what, const std::filesystem::path& path, DWORD error) {
    if (error == ERROR_SHARING_VIOLATION) {
        throw std::system_error(EBUSY, inUseCategory(),
                                std::string("cannot ") + what + " " + quoteName(path));
    }
    failWith(what, path, errnoFrom(error));
}

const std::error_category& inUseCategory() {
    static const InUseCategory category;
    return category;
}

// What an open handle refers to. A device or a pipe has no file index: its identity is all zero,
// which no file on a disk has.
bool examine(HANDLE handle, Examined& examined) {
    examined = {};
    examined.type = GetFileType(handle);
    if (examined.type != FILE_TYPE_DISK) return true;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    examined.identity = {
        static_cast<std::uint64_t>(info.dwVolumeSerialNumber),
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    examined.attributes = info.dwFileAttributes;
    examined.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    examined.modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    // The change time moves with every write and every change of the file's attributes or times,
    // whatever a writer puts back as its last write: a file rewritten in place by a program that
    // Windows' share modes do not hold back (one on another system, through a share) shows here.
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        examined.changed = basic.ChangeTime.QuadPart;
    }
    return true;
}

Found foundFrom(const Examined& examined) {
    Found found;
    found.kind = examined.folder()    ? Found::Kind::folder
                 : examined.regular() ? Found::Kind::regular
                                      : Found::Kind::other;
    found.stamp = {examined.identity, examined.size, examined.modified, examined.changed};
    found.permissions = permissionsFromAttributes(examined.attributes);
    return found;
}

bool examinePath(const std::filesystem::path& path, bool followLink, Examined& examined) {
    const Handle handle = openToExamine(path, followLink);
    return handle.valid() && examine(handle.get(), examined);
}

DWORD attributesForPermissions(unsigned permissions) {
    // Windows keeps one bit of what the permission bits say: whether the file may be written.
    return (permissions & 0222u) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

// A C run-time descriptor that owns `handle` (closed with it).
int descriptorFor(Handle handle, const std::filesystem::path& path, int mode) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), mode | _O_BINARY);
    if (fd < 0) failWith("open", path, EMFILE);
    handle.release();
    return fd;
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

std::optional<std::wstring> nameInFolder(const std::filesystem::path& name) {
    std::wstring own = name.native();
    if (own.find_first_of(L"\\/") != std::wstring::npos || namesADevice(name)) return std::nullopt;
    while (!own.empty() && (own.back() == L'.' || own.back() == L' ')) own.pop_back();
    if (own.empty() || own.size() * sizeof(wchar_t) > 0xFFFE) return std::nullopt;
    return own;
}

Handle openIn(const Folder& folder, const std::filesystem::path& name, ACCESS_MASK access,
              ULONG share, ULONG disposition, ULONG options, ULONG attributes) {
    std::optional<std::wstring> own = nameInFolder(name);
    if (!own) {
        DWORD flags = attributes;
        if ((options & FILE_OPEN_REPARSE_POINT) != 0) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
        if ((options & FILE_NON_DIRECTORY_FILE) == 0) flags |= FILE_FLAG_BACKUP_SEMANTICS;
        return Handle(CreateFileW(folder.pathOf(name).c_str(), access, share, nullptr,
                                  disposition == FILE_CREATE ? CREATE_NEW : OPEN_EXISTING, flags,
                                  nullptr));
    }
    const auto bytes = static_cast<USHORT>(own->size() * sizeof(wchar_t));
    UNICODE_STRING text{bytes, bytes, own->data()};
    OBJECT_ATTRIBUTES object{};
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE,
                               reinterpret_cast<HANDLE>(folder.handle()), nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE opened = nullptr;
    // What CreateFileW asks for of every file it opens: it may be waited on and examined.
    const NTSTATUS result = NtCreateFile(&opened, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                                         &object, &status, nullptr, attributes, share, disposition,
                                         options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(result)) {
        SetLastError(RtlNtStatusToDosError(result));
        return Handle();
    }
    return Handle(opened);
}

bool renameOpenFile(HANDLE handle, const Folder& folder, const std::filesystem::path& to,
                    bool replace) {
    const std::optional<std::wstring> own = nameInFolder(to);
    if (!own) {
        SetLastError(ERROR_INVALID_NAME);  // no file of a job takes such a name
        return false;
    }
    // The new name is taken relative to the held folder (the rename asks the file system itself,
    // as SetFileInformationByHandle would read the name as a path of its own).
    const std::size_t bytes = own->size() * sizeof(wchar_t);
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFORMATION) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = reinterpret_cast<HANDLE>(folder.handle());
    info->FileNameLength = static_cast<ULONG>(bytes);
    std::memcpy(info->FileName, own->data(), bytes);
    IO_STATUS_BLOCK status{};
    const NTSTATUS result = NtSetInformationFile(
        handle, &status, info, static_cast<ULONG>(buffer.size()), FileRenameInformation);
    if (NT_SUCCESS(result)) return true;
    SetLastError(RtlNtStatusToDosError(result));
    return false;
}

bool hasName(HANDLE handle, const std::filesystem::path& name) {
    const std::optional<std::wstring> asked = nameInFolder(name);
    if (!asked) return false;
    std::vector<std::byte> buffer(sizeof(FILE_NAME_INFO) + 64 * 1024);
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                      static_cast<DWORD>(buffer.size()))) {
        return false;
    }
    const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
    std::wstring whole(info->FileName, info->FileNameLength / sizeof(wchar_t));
    const std::size_t folderEnd = whole.find_last_of(L'\\');
    const std::wstring own = folderEnd == std::wstring::npos ? whole : whole.substr(folderEnd + 1);
    return CompareStringOrdinal(own.data(), static_cast<int>(own.size()), asked->data(),
                                static_cast<int>(asked->size()), TRUE) == CSTR_EQUAL;
}

Handle openToDelete(const Folder& folder, const std::filesystem::path& name, ACCESS_MASK more) {
    // With the right to clear its read-only attribute where the file's access list gives it;
    // without it elsewhere (a file without that attribute does not need it).
    Handle held = openIn(folder, name, DELETE | FILE_WRITE_ATTRIBUTES | more, kShareAll, FILE_OPEN,
                         FILE_OPEN_REPARSE_POINT);
    if (held.valid() || GetLastError() != ERROR_ACCESS_DENIED) return held;
    return openIn(folder, name, DELETE | more, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
}

bool openInAnotherProgram(const Folder& folder, const std::filesystem::path& name) {
    // Asked as a rename over it would ask: for the right to delete it, sharing everything.
    const Handle probe =
        openIn(folder, name, DELETE, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    return !probe.valid() && GetLastError() == ERROR_SHARING_VIOLATION;
}

int renameError(const Folder& folder, const std::filesystem::path& to, bool replace, DWORD error) {
    // A file that another program holds refuses to be replaced as if the user had no right to.
    if (replace && error == ERROR_ACCESS_DENIED && openInAnotherProgram(folder, to)) return EBUSY;
    return errnoFrom(error);
}

bool markForDeletion(HANDLE handle, bool deleted) {
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(deleted ? TRUE : FALSE)};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

bool setReadOnly(HANDLE handle, bool readOnly) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
    const DWORD before = basic.FileAttributes & kSettableAttributes;
    const DWORD after =
        readOnly ? (before | FILE_ATTRIBUTE_READONLY) : (before & ~FILE_ATTRIBUTE_READONLY);
    if (after == before) return true;
    FILE_BASIC_INFO change{};  // times of 0 are left as they are
    change.FileAttributes = after == 0 ? FILE_ATTRIBUTE_NORMAL : after;
    return SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change) != 0;
}

bool deleteNameNow(HANDLE handle) {
    FILE_DISPOSITION_INFO_EX disposition{FILE_DISPOSITION_FLAG_DELETE |
                                         FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                         FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
    return SetFileInformationByHandle(handle, kDispositionInfoEx, &disposition,
                                      sizeof disposition) != 0;
}

DWORD removeHeld(Handle& held, const Folder& folder, const std::filesystem::path& name) {
    if (deleteNameNow(held.get())) {
        // As elsewhere, the blocks are freed when the file is closed, which a thread of its own
        // does.
        releaseInBackground(std::move(held));
        return ERROR_SUCCESS;
    }
    // The older way keeps a deleted file's name until its last handle is closed, and another
    // program may hold one: the file is first moved aside to a private name, so that its name is
    // free now. (A program ended before it closes the file leaves it there, and a later job names
    // it as a leftover.)
    const bool moved =
        renameOpenFile(held.get(), folder, detail::privateName(name, "deleting"), false);
    // A read-only file cannot be marked: the attribute goes first, and comes back should the mark
    // fail.
    Examined examined;
    const bool readOnly =
        examine(held.get(), examined) && (examined.attributes & FILE_ATTRIBUTE_READONLY) != 0;
    DWORD error = ERROR_SUCCESS;
    if (readOnly && !setReadOnly(held.get(), false)) {
        error = GetLastError();
    } else if (!markForDeletion(held.get(), true)) {
        error = GetLastError();
        if (readOnly) setReadOnly(held.get(), true);
    }
    if (error != ERROR_SUCCESS) {
        if (moved) renameOpenFile(held.get(), folder, name, false);
        return error;
    }
    // Closed at once: a file marked so is still listed in its folder until then, and where hard
    // links are in play its other names cannot be opened.
    held.reset();
    return ERROR_SUCCESS;
}

// A job holds its temporary files by a lock on one byte far past any end of file, which no
// reader or writer of the file ever touches; heldByAJob of another job tries the same lock.
constexpr DWORD kHeldByteHigh = 0x7FFFFFFF;
constexpr DWORD kHeldByteLow = 0xFFFFFFF0;

bool holdByLock(HANDLE handle) {
    OVERLAPPED at{};
    at.Offset = kHeldByteLow;
    at.OffsetHigh = kHeldByteHigh;
    return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) !=
           0;
}

Handle createExclusive(const std::filesystem::path& path, unsigned permissions) {
    return Handle(CreateFileW(
        path.c_str(), kCreatedAccess, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
        attributesForPermissions(permissions) | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

void releaseInBackground(Handle handle) {
    if (!handle.valid()) return;
    HANDLE raw = handle.release();
    detail::inBackground([raw] { CloseHandle(raw); });
}

}  // namespace windows

File File::openForReading(const std::filesystem::path& path) {
    DWORD attributes = 0;
    DWORD error = ERROR_SUCCESS;
    if (attributesOf(path, attributes, error) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // A link to a folder, or a folder: either way nothing to read.
        Examined examined;
        if (!examinePath(path, true, examined) || examined.folder()) {
            failWith("open", path, EISDIR);
        }
    }
    // Others may read the file and move or delete its name meanwhile, as elsewhere; writing to
    // it while it is read is left to wait.
    Handle handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle.valid()) fail("open", path);
    Examined examined;
    if (!examine(handle.get(), examined)) fail("examine", path);
    if (examined.folder()) failWith("open", path, EISDIR);
    return File(descriptorFor(std::move(handle), path, _O_RDONLY), path);
}

File File::createNew(const std::filesystem::path& path) {
    Handle created = createExclusive(path, 0666);
    if (!created.valid()) fail("create", path);
    return File(descriptorFor(std::move(created), path, _O_WRONLY), path);
}

std::uint64_t File::size() const {
    const HANDLE handle = handleOf(fd_);
    if (GetFileType(handle) != FILE_TYPE_DISK) return 0;  // a pipe or a device has no size
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) fail("examine", path_);
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t File::read(std::span<std::uint8_t> buffer) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handleOf(fd_), buffer.data(), wanted, &got, nullptr)) {
        const DWORD error = GetLastError();
        // A pipe whose writer has gone has ended.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
        fail("read", path_, error);
    }
    return got;
}

void File::seekToStart() {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(handleOf(fd_), zero, nullptr, FILE_BEGIN)) fail("seek in", path_);
}

void File::flushData() {
    // A pipe or a device has nothing to keep.
    const HANDLE handle = handleOf(fd_);
    if (GetFileType(handle) != FILE_TYPE_DISK) return;
    if (!FlushFileBuffers(handle)) fail("flush", path_);
}

std::optional<int> descriptorNamedBy(const std::filesystem::path&) {
    // Windows has no names for a program's own descriptors.
    return std::nullopt;
}

bool identityOfDescriptor(int fd, FileIdentity& identity) {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return false;
    Examined examined;
    if (!examine(handle, examined) || examined.folder()) return false;
    identity = examined.identity;
    return true;
}

bool flushDescriptor(int fd) {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return true;
    if (FlushFileBuffers(handle)) return true;
    errno = windows::errnoFrom(GetLastError());
    return false;
}

namespace detail {

int lastError() { return windows::errnoFrom(GetLastError()); }

std::string shown(const std::filesystem::path& path) { return windows::shown(path); }

int closeDescriptor(int fd) { return _close(fd) == 0 ? 0 : errno; }

Found examineOpen(const File& file) {
    Examined examined;
    if (!examine(handleOf(FileAccess::descriptor(file)), examined)) {
        windows::fail("examine", file.path());
    }
    return foundFrom(examined);
}

std::size_t writeSome(const File& file, std::span<const std::uint8_t> bytes) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handleOf(FileAccess::descriptor(file)), bytes.data(), chunk, &written,
                   nullptr)) {
        windows::fail("write", file.path());
    }
    if (written == 0) failWith("write", file.path(), ENOSPC);
    return written;
}

void cutToEmpty(const File& file) {
    // Cuts the file at its start and puts the position back where it was.
    const HANDLE handle = handleOf(FileAccess::descriptor(file));
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT) ||
        !SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(handle) ||
        !SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) {
        windows::fail("truncate", file.path());
    }
}

std::intptr_t openFolder(const std::filesystem::path& path) {
    // Held without letting others delete it: the folder can then be neither moved nor removed,
    // nor swapped for a link, while a job writes into it. Its files are opened relative to this
    // handle (FILE_TRAVERSE), and its names listed through it.
    Handle handle(CreateFileW(path.c_str(),
                              FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) windows::fail("open the folder", path);
    Examined examined;
    if (!examine(handle.get(), examined) || !examined.folder()) {
        failWith("open the folder", path, ENOTDIR);
    }
    return reinterpret_cast<std::intptr_t>(handle.release());
}

void closeFolder(std::intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

Found look(const std::filesystem::path& path, bool followLinks) {
    DWORD attributes = 0;
    DWORD error = ERROR_SUCCESS;
    Examined examined;
    if (!attributesOf(path, attributes, error)) {
        // Nothing there, or a device name ("NUL"), which has no attributes but opens. A device
        // that does not open here (no COM1 on this machine) is a device all the same: its name
        // never names a file.
        if (examinePath(path, true, examined)) return foundFrom(examined);
        Found device;
        if (namesADevice(path)) device.kind = Found::Kind::other;
        return device;
    }
    if (!followLinks && isLinkAttributes(path, attributes)) {
        Found link;
        link.kind = Found::Kind::link;
        if (examinePath(path, false, examined)) link.stamp.identity = examined.identity;
        return link;
    }
    return examinePath(path, followLinks, examined) ? foundFrom(examined) : Found{};
}

Found lookIn(const Folder& folder, const std::filesystem::path& name) {
    // A device's name is no file of the folder; it is what its path says.
    if (!windows::nameInFolder(name)) return look(folder.pathOf(name), false);
    const Handle handle =
        openIn(folder, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (!handle.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        // Not to be opened even to be looked at (a file on its way out): as its path shows it.
        return look(folder.pathOf(name), false);
    }
    Examined examined;
    if (!examine(handle.get(), examined)) return {};
    if ((examined.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        // One whose kind cannot be told is taken for a link.
        if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
            IsReparseTagNameSurrogate(tag.ReparseTag)) {
            Found link;
            link.kind = Found::Kind::link;
            link.stamp.identity = examined.identity;
            return link;
        }
    }
    return foundFrom(examined);
}

int renameIn(const Folder& folder, const std::filesystem::path& from,
             const std::filesystem::path& to, bool replace) {
    const Handle moving =
        openIn(folder, from, DELETE, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (!moving.valid()) return windows::errnoFrom(GetLastError());
    if (renameOpenFile(moving.get(), folder, to, replace)) return 0;
    // A read-only file is not replaced (refused before the job began, should one appear).
    return windows::renameError(folder, to, replace, GetLastError());
}

int removeIn(const Folder& folder, const std::filesystem::path& name) {
    Handle held = windows::openToDelete(folder, name, 0);
    if (!held.valid()) return windows::errnoFrom(GetLastError());
    Examined examined;
    if (examine(held.get(), examined) && examined.folder()) return EISDIR;
    const DWORD error = removeHeld(held, folder, name);
    return error == ERROR_SUCCESS ? 0 : windows::errnoFrom(error);
}

void syncFolder(const Folder&, const std::filesystem::path&) {
    // NTFS keeps a folder's entries in its journal.
}

void syncFile(const Folder& folder, const std::filesystem::path& name) {
    const Handle file = openIn(folder, name, GENERIC_WRITE, kShareAll, FILE_OPEN,
                               FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (!file.valid() || !FlushFileBuffers(file.get())) windows::fail("flush", folder.pathOf(name));
}

File openAsItIs(const std::filesystem::path& path) {
    Handle opened(
        CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!opened.valid()) windows::fail("create", path);
    return FileAccess::make(descriptorFor(std::move(opened), path, _O_WRONLY), path);
}

File duplicateForWriting(int, const std::filesystem::path& path) {
    windows::failWith("create", path, ENOTSUP);  // descriptorNamedBy names none on Windows
}

std::filesystem::path linkEnd(const std::filesystem::path& path) {
    // The name the system reaches through the link; a link to nothing yet has none here.
    return nameReachedThrough(path);
}

std::vector<std::filesystem::path> namesIn(
    const Folder& folder, const std::function<bool(const std::filesystem::path&)>& wanted) {
    // Listed through the held folder's own handle, from its start.
    std::vector<std::filesystem::path> names;
    const auto handle = reinterpret_cast<HANDLE>(folder.handle());
    std::vector<std::byte> buffer(64 * 1024);
    for (FILE_INFO_BY_HANDLE_CLASS next = FileFullDirectoryRestartInfo;;
         next = FileFullDirectoryInfo) {
        if (!GetFileInformationByHandleEx(handle, next, buffer.data(),
                                          static_cast<DWORD>(buffer.size()))) {
            return names;  // ERROR_NO_MORE_FILES, or a folder that cannot be listed
        }
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + at);
            const std::filesystem::path name(
                std::wstring(entry->FileName, entry->FileNameLength / sizeof(wchar_t)));
            if (name != L"." && name != L".." && wanted(name)) names.push_back(name);
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
}

std::filesystem::path ownNameIn(const Folder& folder, const std::filesystem::path& name) {
    const Handle handle =
        openIn(folder, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (!handle.valid()) return name;
    // The whole path of the file as the folder keeps its names: a short name there is the long
    // one.
    std::wstring whole(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(
            handle.get(), whole.data(), static_cast<DWORD>(whole.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return name;
        if (length < whole.size()) {
            whole.resize(length);
            break;
        }
        whole.resize(length + 1);
    }
    const std::wstring own = std::filesystem::path(whole).filename().native();
    const std::wstring& asked = name.native();
    // Letter case aside, as the file system compares names.
    return own.empty() ||
                   CompareStringOrdinal(own.data(), static_cast<int>(own.size()), asked.data(),
                                        static_cast<int>(asked.size()), TRUE) == CSTR_EQUAL
               ? name
               : std::filesystem::path(own);
}

void removeNow(const std::filesystem::path::value_type* path) noexcept { DeleteFileW(path); }

std::chrono::system_clock::time_point wallClockOf(std::int64_t stampTime) {
    // 100 ns units since 1601; the system clock counts from 1970.
    constexpr std::int64_t k1601To1970 = 116444736000000000;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds((stampTime - k1601To1970) * 100)));
}

}  // namespace detail

}  // namespace kavrel
