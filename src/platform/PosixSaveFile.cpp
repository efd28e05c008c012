// The Linux side of SaveFile.h: an output written into a file with no name (O_TMPFILE) that a
// link gives its name once it is complete, or, where the file system has no such files, into a
// hidden file beside it; the replaced file's access carried over. The rules themselves are
// SaveFile.cpp's.

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/PosixCalls.h"

namespace kavrel {
namespace {

using detail::fail;
using detail::Found;
using posix::folderDescriptor;
using posix::pathThroughFolder;

// The name through which the system reaches the file open on `fd`, for the link that gives a
// file with no name its name.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The access control list of a file is kept among its extended attributes under this name.
constexpr char kAccessList[] = "system.posix_acl_access";

// Copies the extended attributes of `from` (a path) to the open file `to`. Returns whether the
// access control list went over as it was (also when there was none and the new file got none).
bool copyExtendedAttributes(const std::string& from, int to) {
    std::vector<char> names(1024);
    ssize_t length = 0;
    for (;;) {
        length = ::llistxattr(from.c_str(), names.data(), names.size());
        if (length >= 0) break;
        if (errno == ERANGE) {
            names.resize(names.size() * 4);
            continue;
        }
        // A file system without extended attributes has no access list either.
        return errno == ENOTSUP;
    }
    bool hadAccessList = false;
    bool accessListKept = true;
    std::vector<char> value;
    for (ssize_t at = 0; at < length;
         at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
        const char* name = names.data() + at;
        const bool accessList = std::strcmp(name, kAccessList) == 0;
        hadAccessList = hadAccessList || accessList;
        ssize_t size = ::lgetxattr(from.c_str(), name, nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size) + 1);
            size = ::lgetxattr(from.c_str(), name, value.data(), value.size());
        }
        // Attributes the user may not read or set (another's security labels, trusted ones) stay
        // behind; only the access list decides who may read the file.
        const bool copied = size >= 0 && ::fsetxattr(to, name, value.data(),
                                                     static_cast<std::size_t>(size), 0) == 0;
        if (accessList && !copied) accessListKept = false;
    }
    // A folder's default access list gave the new file one that the file it replaces did not
    // have: it would let others in.
    if (!hadAccessList && ::fremovexattr(to, kAccessList) != 0 && errno != ENODATA &&
        errno != ENOTSUP) {
        accessListKept = false;
    }
    return accessListKept;
}

}  // namespace

namespace detail {

std::optional<File> createExclusiveIn(const Folder& folder, const std::filesystem::path& name,
                                      unsigned permissions) {
    const int fd = ::openat(folderDescriptor(folder), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(permissions & 0777u));
    if (fd < 0 && errno == EEXIST) return std::nullopt;
    if (fd < 0) fail("create", folder.pathOf(name), errno);
    // Held for as long as the job has it open, so that another job does not take it for a
    // leftover; a file system without locks holds nothing.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    return FileAccess::make(fd, folder.pathOf(name));
}

std::optional<File> createTemporaryIn(const Folder& folder, const std::filesystem::path& name,
                                      unsigned permissions, bool& unsupported) {
    unsupported = false;
    const int fd = ::openat(folderDescriptor(folder), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                            static_cast<mode_t>(permissions & 0777u));
    if (fd < 0) {
        // A file system without such files says so in one of these ways, older kernels with
        // EISDIR (O_TMPFILE includes O_DIRECTORY).
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS) {
            unsupported = true;
            return std::nullopt;
        }
        fail("create", folder.pathOf(name), errno);
    }
    // It takes its name by a link through /proc (linkat with AT_EMPTY_PATH asks for a privilege):
    // without /proc it could never take one.
    struct stat opened {};
    struct stat throughProc {};
    if (::fstat(fd, &opened) != 0 || ::stat(procPath(fd).c_str(), &throughProc) != 0 ||
        posix::identityFrom(opened) != posix::identityFrom(throughProc)) {
        ::close(fd);
        unsupported = true;
        return std::nullopt;
    }
    return FileAccess::make(fd, folder.pathOf(name));
}

int nameTemporary(const Folder& folder, File& file, const std::filesystem::path& temporary,
                  const std::filesystem::path& to, bool replace, unsigned) {
    // The file was made with its permission bits.
    const int fd = FileAccess::descriptor(file);
    const int at = folderDescriptor(folder);
    const auto link = [&](const std::filesystem::path& name) {
        return ::linkat(AT_FDCWD, procPath(fd).c_str(), at, name.c_str(), AT_SYMLINK_FOLLOW) == 0
                   ? 0
                   : errno;
    };
    // A link never replaces a name: it takes `to` only while that is free.
    if (!replace) return link(to);
    // To replace a file, the complete one takes a private name first, then the rename puts it
    // over the other in one step.
    if (const int error = link(temporary)) return error;
    const int error = renameIn(folder, temporary, to, true);
    if (error != 0) ::unlinkat(at, temporary.c_str(), 0);
    return error;
}

bool heldByAJob(const Folder& folder, const std::filesystem::path& name) noexcept {
    const int fd = posix::openEither(folderDescriptor(folder), name);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

FolderLimits folderLimits(const Folder& folder) noexcept {
    // A folder that may not be read (a drop box) cannot be asked; it is taken as it seems.
    const int fd = ::openat(folderDescriptor(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    const unsigned flags = posix::inodeFlags(fd);
    ::close(fd);
    return {.appendOnly = (flags & FS_APPEND_FL) != 0, .immutable = (flags & FS_IMMUTABLE_FL) != 0};
}

int whyNotReplaceable(const Folder& folder, const std::filesystem::path& name, const Found& found) {
    const int fd = folderDescriptor(folder);
    // The folder must take a new file from the user, who must be able to write the file it
    // replaces, as the effective user's rights decide (root's included).
    if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0 && errno == EACCES) return kNoNewFiles;
    if (!found.exists()) return 0;
    if (::faccessat(fd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == EACCES) {
        return EACCES;
    }
    // An append-only or immutable file cannot be renamed over.
    if (posix::fixedByItsFlags(fd, name)) return kLockedFile;
    if (posix::foreignInStickyFolder(fd, found)) return kForeignInStickyFolder;
    return 0;
}

void carryAccessOver(File& file, const Folder& folder, const std::filesystem::path& name,
                     const Found& replaced) {
    const int fd = FileAccess::descriptor(file);
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("examine", file.path(), errno);
    // No more than the replaced file lets anyone do (it was made so; a file that took the name
    // since may let less).
    const mode_t bits = info.st_mode & 0777u & static_cast<mode_t>(replaced.permissions);
    bool groupKept = info.st_gid == replaced.group;
    if (::geteuid() == 0) {
        if ((info.st_uid != replaced.owner || !groupKept) &&
            ::fchown(fd, replaced.owner, replaced.group) != 0) {
            fail("give the owner to", file.path(), errno);
        }
        groupKept = true;
    } else if (!groupKept) {
        // The user may give a file a group of their own only.
        groupKept = ::fchown(fd, static_cast<uid_t>(-1), replaced.group) == 0;
    }
    const bool listKept =
        copyExtendedAttributes(pathThroughFolder(folderDescriptor(folder), name), fd);
    // The bits last: a change of owner may clear some, and they set the mask of an access list
    // that was copied, so that it grants no more than the bits the new file was made with. A
    // group or an access list that could not be kept takes the group's access away.
    const mode_t kept = groupKept && listKept ? bits : (bits & ~static_cast<mode_t>(S_IRWXG));
    if (::fchmod(fd, kept) != 0) fail("set the permissions of", file.path(), errno);
}

void startWriteback(const File& file) {
    // Only a hint: a file system that cannot do it writes back in its own time.
    (void)::sync_file_range(FileAccess::descriptor(file), 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace detail

}  // namespace kavrel
