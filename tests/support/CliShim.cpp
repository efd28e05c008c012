// Loaded into kavrel-cli (LD_PRELOAD) by tests that must act at an exact moment of its job or
// make the file system behave as some do. Set by the environment:
//   KAVREL_SHIM_SIGNAL=N        the signal to raise, once
//   KAVREL_SHIM_WHEN=write      at the first write of a whole block to a regular file
//   KAVREL_SHIM_WHEN=flush      inside the first flush of a regular file, before the system's
//   KAVREL_SHIM_WHEN=rename     right after the first rename or link that gives a file a name
//                               not starting with "." (an output taking its name)
//   KAVREL_SHIM_PLAIN_RENAMES=1 no no-replace renames (EINVAL), no hard links (EPERM) and no
//                               files with no name (O_TMPFILE: EOPNOTSUPP), as some FUSE file
//                               systems
//   KAVREL_SHIM_NAMED_ONLY=1    no files with no name only, as NFS and SMB
//   KAVREL_SHIM_NO_LOCKS=1      advisory locks hold nothing, as through another view of the
//                               folder (a FUSE mount, a share seen from its server)
//   KAVREL_SHIM_READS_END_AT=N  a regular file opened for reading only gives at most N bytes,
//                               as a FUSE view that reports more than it gives
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>  // RENAME_NOREPLACE
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int raised = 0;

int when(const char* moment) {
    const char* set = getenv("KAVREL_SHIM_WHEN");
    return set != nullptr && strcmp(set, moment) == 0;
}

void raiseOnce(void) {
    const char* signal = getenv("KAVREL_SHIM_SIGNAL");
    if (raised || signal == nullptr) return;
    raised = 1;
    raise(atoi(signal));
}

// A regular file the job writes (not a standard stream, as the key text's file).
int regular(int fd) {
    if (fd <= 2) return 0;
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

int setTo1(const char* variable) {
    const char* set = getenv(variable);
    return set != nullptr && strcmp(set, "1") == 0;
}

int plainRenamesOnly(void) { return setTo1("KAVREL_SHIM_PLAIN_RENAMES"); }

const char* lastPart(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* bytes, size_t count) {
    static ssize_t (*real)(int, const void*, size_t) = nullptr;
    if (real == nullptr)
        real = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
    const ssize_t written = real(fd, bytes, count);
    if (written > 0 && count >= 65536 && when("write") && regular(fd)) raiseOnce();
    return written;
}

int fsync(int fd) {
    static int (*real)(int) = nullptr;
    if (real == nullptr) real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (when("flush") && regular(fd)) raiseOnce();
    return real(fd);
}

int fdatasync(int fd) {
    static int (*real)(int) = nullptr;
    if (real == nullptr) real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    if (when("flush") && regular(fd)) raiseOnce();
    return real(fd);
}

int renamed(int result, const char* to) {
    if (result == 0 && when("rename") && lastPart(to)[0] != '.') raiseOnce();
    return result;
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    static int (*real)(int, const char*, int, const char*) = nullptr;
    if (real == nullptr)
        real = reinterpret_cast<int (*)(int, const char*, int, const char*)>(
            dlsym(RTLD_NEXT, "renameat"));
    return renamed(real(fromFolder, from, toFolder, to), to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    static int (*real)(int, const char*, int, const char*, unsigned) = nullptr;
    if (real == nullptr) {
        real = reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned)>(
            dlsym(RTLD_NEXT, "renameat2"));
    }
    if (plainRenamesOnly() && (flags & RENAME_NOREPLACE) != 0) {
        errno = EINVAL;
        return -1;
    }
    return renamed(real(fromFolder, from, toFolder, to, flags), to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    static int (*real)(int, const char*, int, const char*, int) = nullptr;
    if (real == nullptr)
        real = reinterpret_cast<int (*)(int, const char*, int, const char*, int)>(
            dlsym(RTLD_NEXT, "linkat"));
    if (plainRenamesOnly()) {
        errno = EPERM;
        return -1;
    }
    return renamed(real(fromFolder, from, toFolder, to, flags), to);
}

int openat(int folder, const char* path, int flags, ...) {
    static int (*real)(int, const char*, int, ...) = nullptr;
    if (real == nullptr)
        real = reinterpret_cast<int (*)(int, const char*, int, ...)>(dlsym(RTLD_NEXT, "openat"));
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE &&
        (plainRenamesOnly() || setTo1("KAVREL_SHIM_NAMED_ONLY"))) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(folder, path, flags, mode);
}

int flock(int fd, int operation) {
    static int (*real)(int, int) = nullptr;
    if (real == nullptr) real = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "flock"));
    if (setTo1("KAVREL_SHIM_NO_LOCKS")) return 0;
    return real(fd, operation);
}

ssize_t read(int fd, void* buffer, size_t count) {
    static ssize_t (*real)(int, void*, size_t) = nullptr;
    if (real == nullptr)
        real = reinterpret_cast<ssize_t (*)(int, void*, size_t)>(dlsym(RTLD_NEXT, "read"));
    const char* end = getenv("KAVREL_SHIM_READS_END_AT");
    struct stat info;
    if (end != nullptr && fd > 2 && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY &&
        fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const off_t limit = static_cast<off_t>(atoll(end));
        const off_t at = lseek(fd, 0, SEEK_CUR);
        if (at >= limit) return 0;
        if (static_cast<off_t>(count) > limit - at) count = static_cast<size_t>(limit - at);
    }
    return real(fd, buffer, count);
}

}  // extern "C"
