// The Windows side of ProcessedFiles.h: a processed file moved aside by its handle, held and
// checked before it goes. The rules themselves are ProcessedFiles.cpp's.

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
using windows::holdByLock;
using windows::kShareAll;
using windows::removeHeld;
using windows::renameOpenFile;

std::optional<Departing> moveAside(const Folder& folder, const std::filesystem::path& name,
                                   const FileIdentity& identity,
                                   const std::filesystem::path& aside) {
    // The file is opened first and its identity checked on that very handle, which then moves
    // it, holds it and deletes it: nothing can take the name between the check and the deletion.
    const std::filesystem::path path = folder.pathOf(name);
    Handle held = windows::openIn(folder, name, DELETE | GENERIC_READ, kShareAll, FILE_OPEN,
                                  FILE_OPEN_REPARSE_POINT);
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
    holdByLock(held.get());
    if (!renameOpenFile(held.get(), folder, aside, false)) windows::fail("delete", path);
    return Departing{name, aside, reinterpret_cast<std::intptr_t>(held.release())};
}

int moveBack(const Folder& folder, Departing& departing) noexcept {
    Handle held(reinterpret_cast<HANDLE>(std::exchange(departing.handle, -1)));
    if (!held.valid()) return EBADF;
    return renameOpenFile(held.get(), folder, departing.name, false)
               ? 0
               : windows::errnoFrom(GetLastError());
}

int removeDeparting(const Folder& folder, Departing& departing) noexcept {
    Handle held(reinterpret_cast<HANDLE>(std::exchange(departing.handle, -1)));
    if (!held.valid()) return EBADF;
    try {
        removeHeld(std::move(held), folder, departing.aside);
    } catch (const std::system_error& failure) {
        return failure.code().value();
    }
    return 0;
}

int whyNotDeletable(const Folder&, const std::filesystem::path&, const Found&) { return 0; }

bool onMadeUpFileSystem(const std::filesystem::path&) { return false; }

}  // namespace kavrel::detail
