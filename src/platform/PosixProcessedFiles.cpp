// The Linux side of ProcessedFiles.h: a processed file moved aside, held and checked before it
// goes. The rules themselves are ProcessedFiles.cpp's.

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/PosixCalls.h"
#include "platform/Quoted.h"

namespace kavrel::detail {

using posix::folderDescriptor;
using posix::identityFrom;
using posix::openEither;
using posix::releaseInBackground;

std::optional<Departing> moveAside(const Folder& folder, const std::filesystem::path& name,
                                   const FileIdentity& identity,
                                   const std::filesystem::path& aside) {
    const int fd = folderDescriptor(folder);
    // Held before it takes its private name, so that another job does not take it for a leftover
    // of a job that was killed; a file that cannot be opened is moved all the same.
    const int held = openEither(fd, name);
    if (held >= 0) {
        struct stat info {};
        if (::fstat(held, &info) != 0 || !S_ISREG(info.st_mode) || identityFrom(info) != identity) {
            ::close(held);
            return std::nullopt;
        }
        (void)::flock(held, LOCK_EX | LOCK_NB);
    }
    Departing departing{name, aside, held};
    // Once renamed aside under a name nobody else knows, the name and the file stay together.
    if (const int error = renameIn(folder, name, aside, false)) {
        if (held >= 0) ::close(held);
        if (error == ENOENT) return std::nullopt;
        fail("delete", folder.pathOf(name), error);
    }
    const Found moved = lookIn(folder, aside);
    if (moved.kind != Found::Kind::regular || moved.stamp.identity != identity) {
        if (const int error = moveBack(folder, departing)) {
            throw std::system_error(error, std::generic_category(),
                                    quoteName(folder.pathOf(name)) +
                                        " was taken by another file meanwhile; the file moved "
                                        "aside to be checked is kept as " +
                                        quoteName(folder.pathOf(aside)));
        }
        return std::nullopt;
    }
    return departing;
}

int markDeparting(const Folder&, Departing&) noexcept {
    return 0;  // unlinking the private name is the deletion, and nothing can be readied before it
}

int moveBack(const Folder& folder, Departing& departing) noexcept {
    const int error = renameIn(folder, departing.aside, departing.name, false);
    if (departing.handle >= 0) ::close(static_cast<int>(departing.handle));
    departing.handle = -1;
    return error;
}

int removeDeparting(const Folder& folder, Departing& departing) noexcept {
    const int error = removeIn(folder, departing.aside);
    if (departing.handle >= 0) {
        if (error == 0) {
            releaseInBackground(static_cast<int>(departing.handle));  // its blocks go with it
        } else {
            ::close(static_cast<int>(departing.handle));
        }
    }
    departing.handle = -1;
    return error;
}

int whyNotDeletable(const Folder& folder, const std::filesystem::path& name, const Found& found) {
    const int fd = folderDescriptor(folder);
    // Deleting a name is writing its folder, as the effective user's rights decide.
    if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS)) {
        return errno;
    }
    const FolderLimits limits = folderLimits(folder);
    if (limits.appendOnly || limits.immutable) return EPERM;
    if (posix::fixedByItsFlags(fd, name) || posix::foreignInStickyFolder(fd, found)) return EPERM;
    return 0;
}

bool onMadeUpFileSystem(const std::filesystem::path& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case BPF_FS_MAGIC:
            return true;
        default:
            return false;
    }
}

}  // namespace kavrel::detail
