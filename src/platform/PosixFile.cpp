// The Linux side of File.h: plain descriptors, and the folder of an output held open so that
// every file of a job is created, renamed and examined relative to it (openat, renameat,
// fstatat). The rules themselves are File.cpp's.

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kavrel {
namespace {

using detail::fail;
using detail::Found;

int folderDescriptor(const Folder& folder) { return static_cast<int>(folder.handle()); }

FileIdentity identityFrom(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStamp stampFrom(const struct stat& info) {
    return {identityFrom(info), static_cast<std::uint64_t>(info.st_size),
            nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

Found foundFrom(const struct stat& info) {
    Found found;
    if (S_ISREG(info.st_mode)) {
        found.kind = Found::Kind::regular;
    } else if (S_ISLNK(info.st_mode)) {
        found.kind = Found::Kind::link;
    } else if (S_ISDIR(info.st_mode)) {
        found.kind = Found::Kind::folder;
    } else {
        found.kind = Found::Kind::other;
    }
    found.stamp = stampFrom(info);
    found.permissions = static_cast<unsigned>(info.st_mode) & 0777u;
    found.owner = info.st_uid;
    found.group = info.st_gid;
    return found;
}

Found lookAt(int folder, const char* name, int flags, const std::filesystem::path& shown) {
    struct stat info {};
    if (::fstatat(folder, name, &info, flags) == 0) return foundFrom(info);
    if (errno == ENOENT || errno == ENOTDIR) return {};
    fail("examine", shown, errno);
}

// Closing the last descriptor of a removed file is when the file system frees its blocks, which
// takes a fraction of a second per gigabyte; a thread of its own does it.
void releaseInBackground(int fd) {
    if (fd >= 0) detail::inBackground([fd] { ::close(fd); });
}

// A descriptor on the regular file `name` in `folder` that keeps its blocks while its last name
// goes, for releaseInBackground; -1 when there is none (or it may not be read: the system then
// frees it at once).
int holdBlocks(int folder, const char* name) {
    return ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

bool syncIgnoringKind(int fd) {
    // A pipe, a socket or a terminal has nothing to keep: fsync says EINVAL (or ENOTSUP,
    // EROFS on some devices), which is no failure of the output.
    if (::fsync(fd) == 0) return true;
    return errno == EINVAL || errno == ENOTSUP || errno == EROFS;
}

}  // namespace

File File::openForReading(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open", path, errno);
    File file(fd, path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("examine", path, errno);
    if (S_ISDIR(info.st_mode)) fail("open", path, EISDIR);
    return file;
}

File File::createNew(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) fail("create", path, errno);
    return File(fd, path);
}

std::uint64_t File::size() const { return stamp().size; }

std::size_t File::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) fail("read", path_, errno);
    }
}

void File::seekToStart() {
    if (::lseek(fd_, 0, SEEK_SET) < 0) fail("seek in", path_, errno);
}

void File::flushData() {
    if (!syncIgnoringKind(fd_)) fail("flush", path_, errno);
}

std::optional<int> descriptorNamedBy(const std::filesystem::path& path) {
    // /dev/stdout leads by its link text to /proc/self/fd/1, /dev/fd/N through the link /dev/fd
    // to /proc/self/fd/N: the name is a descriptor of this program once its folder is that of
    // the program's descriptors.
    std::error_code error;
    const std::filesystem::path ownDescriptors =
        std::filesystem::canonical("/proc/self/fd", error);
    if (error) return std::nullopt;
    std::filesystem::path name = path;
    for (int hop = 0; hop < 40; ++hop) {
        const std::filesystem::path folder =
            std::filesystem::canonical(std::filesystem::absolute(name).parent_path(), error);
        if (!error && folder == ownDescriptors) {
            const std::string number = name.filename().string();
            int descriptor = -1;
            const auto [end, problem] =
                std::from_chars(number.data(), number.data() + number.size(), descriptor);
            if (problem == std::errc() && end == number.data() + number.size() &&
                ::fcntl(descriptor, F_GETFD) >= 0) {
                return descriptor;
            }
            return std::nullopt;
        }
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
        const std::filesystem::path text = std::filesystem::read_symlink(name, error);
        if (error) return std::nullopt;
        name = text.is_absolute() ? text : name.parent_path() / text;
    }
    return std::nullopt;
}

bool identityOfDescriptor(int fd, FileIdentity& identity) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode)) return false;
    identity = identityFrom(info);
    return true;
}

bool flushDescriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    return !S_ISREG(info.st_mode) || ::fsync(fd) == 0;
}

namespace detail {

int lastError() { return errno; }

std::string shown(const std::filesystem::path& path) { return path.string(); }

int closeDescriptor(int fd) {
    // The descriptor is released even when close is interrupted: no failure of the file.
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return errno;
}

Found examineOpen(const File& file) {
    struct stat info {};
    if (::fstat(FileAccess::descriptor(file), &info) != 0) fail("examine", file.path(), errno);
    return foundFrom(info);
}

std::size_t writeSome(const File& file, std::span<const std::uint8_t> bytes) {
    for (;;) {
        const ssize_t n = ::write(FileAccess::descriptor(file), bytes.data(), bytes.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) fail("write", file.path(), errno);
    }
}

void cutToEmpty(const File& file) {
    if (::ftruncate(FileAccess::descriptor(file), 0) != 0) fail("truncate", file.path(), errno);
}

std::intptr_t openFolder(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("open the folder", path, errno);
    return fd;
}

void closeFolder(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

Found look(const std::filesystem::path& path, bool followLinks) {
    return lookAt(AT_FDCWD, path.c_str(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW, path);
}

Found lookIn(const Folder& folder, const std::filesystem::path& name) {
    return lookAt(folderDescriptor(folder), name.c_str(), AT_SYMLINK_NOFOLLOW,
                  folder.pathOf(name));
}

std::optional<File> createExclusiveIn(const Folder& folder, const std::filesystem::path& name,
                                      unsigned permissions) {
    const int fd = ::openat(folderDescriptor(folder), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(permissions & 0777u));
    if (fd >= 0) return FileAccess::make(fd, folder.pathOf(name));
    if (errno == EEXIST) return std::nullopt;
    fail("create", folder.pathOf(name), errno);
}

void takeOwnerOf(File& file, const Found& replaced) {
    if (::geteuid() != 0) return;
    const int fd = FileAccess::descriptor(file);
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("examine", file.path(), errno);
    if (info.st_uid == replaced.owner && info.st_gid == replaced.group) return;
    if (::fchown(fd, replaced.owner, replaced.group) != 0) fail("give the owner to", file.path(), errno);
    // A change of owner may clear bits; the new file keeps what it was created with.
    if (::fchmod(fd, info.st_mode & 0777u) != 0) fail("set the permissions of", file.path(), errno);
}

int renameIn(const Folder& folder, const std::filesystem::path& from,
             const std::filesystem::path& to, bool replace) {
    const int fd = folderDescriptor(folder);
    if (replace) {
        const int held = holdBlocks(fd, to.c_str());
        if (::renameat(fd, from.c_str(), fd, to.c_str()) != 0) {
            const int error = errno;
            if (held >= 0) ::close(held);
            return error;
        }
        releaseInBackground(held);
        return 0;
    }
    if (::renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system that cannot rename without replacing: a second name, then the first goes.
    if (::linkat(fd, from.c_str(), fd, to.c_str(), 0) != 0) return errno;
    ::unlinkat(fd, from.c_str(), 0);
    return 0;
}

int removeIn(const Folder& folder, const std::filesystem::path& name) {
    const int fd = folderDescriptor(folder);
    const int held = holdBlocks(fd, name.c_str());
    if (::unlinkat(fd, name.c_str(), 0) != 0) {
        const int error = errno;
        if (held >= 0) ::close(held);
        return error;
    }
    releaseInBackground(held);
    return 0;
}

void syncFolder(const Folder& folder) {
    // Some file systems cannot sync a folder; the files' own data is durable all the same.
    if (::fsync(folderDescriptor(folder)) != 0 && errno != EINVAL && errno != ENOTSUP) {
        fail("flush the folder", folder.path().empty() ? "." : folder.path(), errno);
    }
}

File openAsItIs(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail("create", path, errno);
    return FileAccess::make(fd, path);
}

File duplicateForWriting(int descriptor, const std::filesystem::path& path) {
    const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) fail("create", path, errno);
    File file = FileAccess::make(fd, path);
    const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    if (access != O_WRONLY && access != O_RDWR) fail("write", path, EBADF);
    return file;
}

std::filesystem::path linkEnd(const std::filesystem::path& path) {
    std::filesystem::path name = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0) {
            return errno == ENOENT ? name : std::filesystem::path();
        }
        if (!S_ISLNK(info.st_mode)) return name;
        std::error_code error;
        const std::filesystem::path text = std::filesystem::read_symlink(name, error);
        if (error) return {};
        name = text.is_absolute() ? text : name.parent_path() / text;
    }
    return {};
}

bool removeIfStill(const Folder& folder, const std::filesystem::path& name,
                   const FileIdentity& identity, const std::filesystem::path& aside) {
    // Once renamed aside under a name nobody else knows, the name and the file stay together.
    if (const int error = renameIn(folder, name, aside, false)) {
        if (error == ENOENT) return false;
        fail("delete", folder.pathOf(name), error);
    }
    const Found moved = lookIn(folder, aside);
    if (moved.kind != Found::Kind::regular || moved.stamp.identity != identity) {
        if (const int error = renameIn(folder, aside, name, false)) {
            throw std::system_error(error, std::generic_category(),
                                    "'" + folder.pathOf(name).string() +
                                        "' was taken by another file meanwhile; the file moved "
                                        "aside to be checked is kept as '" +
                                        folder.pathOf(aside).string() + "'");
        }
        return false;
    }
    if (const int error = removeIn(folder, aside)) fail("delete", folder.pathOf(name), error);
    return true;
}

void removeNow(const std::filesystem::path::value_type* path) noexcept { ::unlink(path); }

}  // namespace detail

}  // namespace kavrel
