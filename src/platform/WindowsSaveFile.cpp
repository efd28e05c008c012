// The Windows side of SaveFile.h: the same rules through the system's own calls. An output is
// written into a file in its folder that is marked to be deleted when its handle is closed, so
// that a job that is ended any way at all (TerminateProcess, a crash) leaves nothing; the mark
// goes as it takes its name. The rules themselves are SaveFile.cpp's.

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h.
#include <aclapi.h>

#include <cerrno>
#include <system_error>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/WindowsCalls.h"
#include "platform/WindowsError.h"

namespace kavrel::detail {

using windows::descriptorFor;
using windows::Handle;
using windows::handleOf;
using windows::holdByLock;
using windows::kCreatedAccess;
using windows::kShareAll;
using windows::openIn;

std::optional<File> createExclusiveIn(const Folder& folder, const std::filesystem::path& name,
                                      unsigned permissions) {
    const std::filesystem::path path = folder.pathOf(name);
    Handle created = openIn(folder, name, kCreatedAccess, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT,
                            windows::attributesForPermissions(permissions));
    if (created.valid()) {
        holdByLock(created.get());  // a file system without locks holds nothing
        return FileAccess::make(descriptorFor(std::move(created), path, _O_WRONLY), path);
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return std::nullopt;
    windows::fail("create", path, error);
}

std::optional<File> createTemporaryIn(const Folder& folder, const std::filesystem::path& name,
                                      unsigned, bool& unsupported) {
    unsupported = false;
    const std::filesystem::path path = folder.pathOf(name);
    // No other program may write, delete or rename it while the job has it; it is made writable
    // whatever the permissions say, since a read-only file cannot be marked.
    Handle created = openIn(folder, name, kCreatedAccess | DELETE, FILE_SHARE_READ, FILE_CREATE,
                            FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (!created.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return std::nullopt;
        windows::fail("create", path, error);
    }
    if (!windows::markForDeletion(created.get(), true)) {
        // A file system that cannot mark a file so: this one goes now, and the output is written
        // into a named temporary file, which the program removes itself.
        windows::removeHeld(created, folder, name);
        unsupported = true;
        return std::nullopt;
    }
    holdByLock(created.get());
    return FileAccess::make(descriptorFor(std::move(created), path, _O_WRONLY), path);
}

int nameTemporary(const Folder& folder, File& file, const std::filesystem::path&,
                  const std::filesystem::path& to, bool replace, unsigned permissions) {
    const HANDLE handle = handleOf(FileAccess::descriptor(file));
    // The mark goes first (a file marked to go takes no new name on some file systems), and comes
    // back should the name not be taken, so that the file still goes by itself.
    if (!windows::markForDeletion(handle, false)) return windows::errnoFrom(GetLastError());
    if (!windows::hasName(handle, to) && !windows::renameOpenFile(handle, folder, to, replace)) {
        const DWORD error = GetLastError();
        windows::markForDeletion(handle, true);
        return windows::renameError(folder, to, replace, error);
    }
    // Named now, it may be read-only. Should that fail, the output is in place all the same, and
    // only as writable as the file it was made from was before it was made read-only.
    if ((permissions & 0222u) == 0) windows::setReadOnly(handle, true);
    return 0;
}

int whyNotReplaceable(const Folder& folder, const std::filesystem::path& name, const Found& found) {
    if (!found.exists()) return 0;
    // A read-only file is one Windows' own copy and move refuse to replace. Who may create files
    // in the folder its access list says, which only creating a file tells for sure.
    if ((found.permissions & 0222u) == 0) return EACCES;
    // A file that another program has open without letting it be deleted (an editor, a viewer)
    // cannot be replaced until that program lets it go.
    if (windows::openInAnotherProgram(folder, name)) return kInUse;
    return 0;
}

void carryAccessOver(File& file, const Folder& folder, const std::filesystem::path& name,
                     const Found&) {
    const std::filesystem::path path = folder.pathOf(name);
    const HANDLE handle = handleOf(FileAccess::descriptor(file));
    // The new file's own attributes (read-only among them) as they are before the access list
    // is set, which some file systems (wine's among them) map onto the read-only bit.
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        windows::fail("examine", file.path());
    }
    // Who may use it: the replaced file's access list, its protection from the folder's
    // inherited entries included. One that cannot be read or set fails the job: the new file
    // would otherwise get the folder's, which may let others in.
    const Handle replaced =
        openIn(folder, name, READ_CONTROL, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (!replaced.valid()) windows::fail("read the access list of", path);
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(replaced.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &list, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) windows::fail("read the access list of", path, error);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                            : UNPROTECTED_DACL_SECURITY_INFORMATION);
    error = SetSecurityInfo(handle, SE_FILE_OBJECT, what, nullptr, nullptr, list, nullptr);
    LocalFree(descriptor);
    if (error != ERROR_SUCCESS) windows::fail("give the access list to", file.path(), error);
    // Hidden, system, not indexed, and the like, from the replaced file; read-only ones are
    // refused before.
    windows::Examined examined;
    if (!windows::examine(replaced.get(), examined)) windows::fail("examine", path);
    constexpr DWORD kCarried = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    basic.FileAttributes = (basic.FileAttributes & ~kCarried) | (examined.attributes & kCarried);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) {
        windows::fail("set the attributes of", file.path());
    }
}

void startWriteback(const File&) {
    // Windows writes back in its own time; FlushFileBuffers waits for what is left.
}

bool heldByAJob(const Folder& folder, const std::filesystem::path& name) noexcept {
    const Handle held = openIn(folder, name, GENERIC_READ, kShareAll, FILE_OPEN,
                               FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    return held.valid() && !holdByLock(held.get());
}

FolderLimits folderLimits(const Folder&) noexcept { return {}; }

}  // namespace kavrel::detail
