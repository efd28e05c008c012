/*
 * Stands in for a handful of C library file calls, so that a test can watch them, act in the
 * middle of them or make them fail. Each replacement first consults the shared hook variables,
 * then either sets errno and returns -1 as a failed call would, or passes its arguments on to the
 * next definition of the same name. Flushes are counted before they happen, while a new name is
 * reported only after the real call succeeded. With the hooks in their cleared state, calls go
 * through with their arguments and results unchanged.
 */
#include "support/SystemCallHooks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <filesystem>

namespace testing_support::hooks {

std::atomic<int> fileFlushes{0};
std::atomic<int> folderFlushes{0};
// Only the two counters are atomic. Set or clear the other hooks while no other thread is inside a
// hooked call.
std::function<void()> duringFileFlush;
std::function<void()> duringFolderFlush;
std::function<void(const std::string&)> afterRename;
std::function<int(const std::string&, const std::string&)> failRename;
bool plainRenamesOnly = false;
bool noUnnamedFiles = false;
long long readsEndAt = -1;

void clear() {
    fileFlushes = 0;
    folderFlushes = 0;
    duringFileFlush = nullptr;
    duringFolderFlush = nullptr;
    afterRename = nullptr;
    failRename = nullptr;
    plainRenamesOnly = false;
    noUnnamedFiles = false;
    readsEndAt = -1;
}

namespace {

template <typename Function>
Function systemCall(const char* name) {
    // RTLD_NEXT skips the definition in this program; calling the function by its plain name would
    // come straight back here and recurse without end.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void flushing(int fd) {
    struct stat info {};
    // A descriptor that fstat rejects is not counted; the real flush still runs and reports its
    // own error.
    if (::fstat(fd, &info) != 0) return;
    if (S_ISREG(info.st_mode)) {
        // Counted before the hook runs, so the hook already sees its own flush in the total.
        ++fileFlushes;
        if (duringFileFlush) duringFileFlush();
    } else if (S_ISDIR(info.st_mode)) {
        ++folderFlushes;
        if (duringFolderFlush) duringFolderFlush();
    }
}

std::string lastPart(const char* path) { return std::filesystem::path(path).filename().string(); }

// The hook's errno for this rename, or 0.
int refused(const char* from, const char* to) {
    return failRename ? failRename(lastPart(from), lastPart(to)) : 0;
}

int renamed(int result, const char* to) {
    if (result == 0 && afterRename) afterRename(lastPart(to));
    return result;
}

}  // namespace

}  // namespace testing_support::hooks

using namespace testing_support::hooks;

extern "C" int fsync(int fd) {
    flushing(fd);
    static const auto real = systemCall<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    flushing(fd);
    static const auto real = systemCall<int (*)(int)>("fdatasync");
    return real(fd);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    if (const int error = refused(from, to)) {
        errno = error;
        return -1;
    }
    static const auto real = systemCall<int (*)(int, const char*, int, const char*)>("renameat");
    return renamed(real(fromFolder, from, toFolder, to), to);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned flags) {
    // Tested before failRename, which is therefore not asked about these calls. Without
    // RENAME_NOREPLACE the rename goes on as usual.
    if (plainRenamesOnly && (flags & RENAME_NOREPLACE) != 0) {
        errno = EINVAL;
        return -1;
    }
    if (const int error = refused(from, to)) {
        errno = error;
        return -1;
    }
    static const auto real =
        systemCall<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return renamed(real(fromFolder, from, toFolder, to, flags), to);
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    if (plainRenamesOnly) {
        errno = EPERM;
        return -1;
    }
    if (const int error = refused(from, to)) {
        errno = error;
        return -1;
    }
    static const auto real = systemCall<int (*)(int, const char*, int, const char*, int)>("linkat");
    return renamed(real(fromFolder, from, toFolder, to, flags), to);
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
    mode_t mode = 0;
    // The mode argument may be read only when the caller passed one. O_TMPFILE includes the
    // O_DIRECTORY bit, so the whole mask is compared; a non-zero test would also match plain
    // folder opens.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE && (plainRenamesOnly || noUnnamedFiles)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static const auto real = systemCall<int (*)(int, const char*, int, ...)>("openat");
    return real(folder, path, flags, mode);
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static const auto real = systemCall<ssize_t (*)(int, void*, size_t)>("read");
    if (readsEndAt >= 0) {
        struct stat info {};
        const int access = ::fcntl(fd, F_GETFL);
        if (access >= 0 && (access & O_ACCMODE) == O_RDONLY && ::fstat(fd, &info) == 0 &&
            S_ISREG(info.st_mode)) {
            // The limit is a file offset, not a total per call: with readsEndAt 10, a read of 4096
            // at offset 8 is cut to 2 bytes, and the next, at 10, returns 0 as at end of file.
            const off_t at = ::lseek(fd, 0, SEEK_CUR);
            if (at >= readsEndAt) return 0;
            count = std::min<size_t>(count, static_cast<size_t>(readsEndAt - at));
        }
    }
    return real(fd, buffer, count);
}
