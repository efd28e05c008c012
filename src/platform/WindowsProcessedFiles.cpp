// The Windows side of ProcessedFiles.h: a processed file moved aside by its handle, held and
// checked before it goes, and marked to be deleted with its handle still open, so that it can
// come back until the last of a set is marked. The rules themselves are ProcessedFiles.cpp's.

#include <windows.h>

#include <cerrno>
#include <system_error>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/WindowsCalls.h"
#include "platform/WindowsError.h"

namespace kavrel::detail {

using windows::examine;
using windows::Examined;
using windows::Handle;
using windows::markForDeletion;
using windows::renameOpenFile;
using windows::setReadOnly;

std::optional<Departing> moveAside(const Folder& folder, const std::filesystem::path& name,
                                   const FileIdentity& identity,
                                   const std::filesystem::path& aside) {
    // The file is opened first and its identity checked on that very handle, which then moves
    // it, holds it and deletes it: nothing can take the name between the check and the deletion.
    const std::filesystem::path path = folder.pathOf(name);
    Handle held = windows::openToDelete(folder, name, GENERIC_READ);
    if (!held.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        // Another program has it open without letting it be deleted, as an editor does.
        if (error == ERROR_SHARING_VIOLATION) windows::failWith("delete", path, EBUSY);
        windows::fail("delete", path, error);
    }
    Examined examined;
    if (!examine(held.get(), examined) || !examined.regular() || examined.identity != identity) {
        return std::nullopt;
    }
    windows::holdByLock(held.get());
    if (!renameOpenFile(held.get(), folder, aside, false)) windows::fail("delete", path);
    return Departing{name, aside, reinterpret_cast<std::intptr_t>(held.release())};
}

int markDeparting(const Folder&, Departing& departing) noexcept {
    const auto held = reinterpret_cast<HANDLE>(departing.handle);
    if (departing.handle == -1) return EBADF;
    // A read-only file cannot be marked: the attribute goes while it is marked, and comes back
    // should it return.
    Examined examined;
    departing.readOnly =
        examine(held, examined) && (examined.attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (departing.readOnly && !setReadOnly(held, false)) {
        const DWORD error = GetLastError();
        departing.readOnly = false;
        return windows::errnoFrom(error);
    }
    if (markForDeletion(held, true)) return 0;
    const DWORD error = GetLastError();
    if (departing.readOnly) setReadOnly(held, true);
    departing.readOnly = false;
    return windows::errnoFrom(error);
}

int moveBack(const Folder& folder, Departing& departing) noexcept {
    Handle held(reinterpret_cast<HANDLE>(std::exchange(departing.handle, -1)));
    if (!held.valid()) return EBADF;
    // No longer to be deleted, whatever happens to its name.
    markForDeletion(held.get(), false);
    if (departing.readOnly) setReadOnly(held.get(), true);
    departing.readOnly = false;
    return renameOpenFile(held.get(), folder, departing.name, false)
               ? 0
               : windows::errnoFrom(GetLastError());
}

int removeDeparting(const Folder&, Departing& departing) noexcept {
    const auto held = reinterpret_cast<HANDLE>(departing.handle);
    if (departing.handle == -1) return EBADF;
    // Its name goes now where the system can do that, and its blocks are freed as it is closed,
    // in the background.
    if (windows::deleteNameNow(held)) {
        departing.handle = -1;
        windows::releaseInBackground(Handle(held));
        return 0;
    }
    // Elsewhere the mark deletes it as it is closed, which happens at once: until then it is
    // still listed in its folder. One that can be neither stays the caller's, to be moved back.
    if (!markForDeletion(held, true)) return windows::errnoFrom(GetLastError());
    departing.handle = -1;
    CloseHandle(held);
    return 0;
}

int whyNotDeletable(const Folder&, const std::filesystem::path&, const Found&) { return 0; }

bool onMadeUpFileSystem(const std::filesystem::path&) { return false; }

}  // namespace kavrel::detail
