#pragma once

// What the Linux halves of platform/ share: a Folder's descriptor, a stat as a Found, and the
// small calls that hold a file while its name goes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kavrel::posix {

inline int folderDescriptor(const Folder& folder) { return static_cast<int>(folder.handle()); }

inline FileIdentity identityFrom(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

inline std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

inline detail::Found foundFrom(const struct stat& info) {
    detail::Found found;
    using Kind = detail::Found::Kind;
    if (S_ISREG(info.st_mode)) {
        found.kind = Kind::regular;
    } else if (S_ISLNK(info.st_mode)) {
        found.kind = Kind::link;
    } else if (S_ISDIR(info.st_mode)) {
        found.kind = Kind::folder;
    } else {
        found.kind = Kind::other;
    }
    found.stamp = {identityFrom(info), static_cast<std::uint64_t>(info.st_size),
                   nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
    found.permissions = static_cast<unsigned>(info.st_mode) & 0777u;
    found.owner = info.st_uid;
    found.group = info.st_gid;
    return found;
}

// Closing the last descriptor of a removed file is when the file system frees its blocks, which
// takes a fraction of a second per gigabyte; a thread of its own does it.
inline void releaseInBackground(int fd) {
    if (fd >= 0) detail::inBackground([fd] { ::close(fd); });
}

// A descriptor on the regular file `name` in `folder` that keeps its blocks while its last name
// goes, for releaseInBackground; -1 when there is none (or it may not be read: the system then
// frees it at once).
inline int holdBlocks(int folder, const char* name) {
    return ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// The regular file `name` in `folder`, opened for reading or, when it may not be read, for
// writing; its last part never followed. -1 with errno set when neither works.
inline int openEither(int folder, const std::filesystem::path& name) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) return fd;
    return ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// The path by which the system reaches `name` in the folder open on `folder`, for the calls that
// take no folder descriptor (the extended attributes).
inline std::string pathThroughFolder(int folder, const std::filesystem::path& name) {
    return "/proc/self/fd/" + std::to_string(folder) + "/" + name.string();
}

// The inode flags (FS_IOC_GETFLAGS: append-only, immutable) of the file open on `fd`; 0 where
// the file system keeps none.
unsigned inodeFlags(int fd) noexcept;

// Whether the file `name` in the folder open on `folder` is append-only or immutable: no other
// file can take its name, nor can it go.
bool fixedByItsFlags(int folder, const std::filesystem::path& name) noexcept;

// Whether `found` in the folder open on `folder` is another user's in a folder that lets only a
// file's owner (or the folder's) rename or delete it (the sticky bit, as /tmp has).
bool foreignInStickyFolder(int folder, const detail::Found& found) noexcept;

}  // namespace kavrel::posix
