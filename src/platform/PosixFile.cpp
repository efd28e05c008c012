// The Linux side of File.h: plain descriptors, and the folder of an output held open so that
// every file of a job is created, renamed and examined relative to it (openat, renameat,
// fstatat). The rules themselves are File.cpp's; the save-file's calls are in PosixSaveFile.cpp,
// the deleting of processed files in PosixProcessedFiles.cpp.

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>  // renameat2
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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
using posix::foundFrom;
using posix::holdBlocks;
using posix::identityFrom;
using posix::openEither;
using posix::releaseInBackground;

Found lookAt(int folder, const char* name, int flags, const std::filesystem::path& shown) {
    struct stat info {};
    if (::fstatat(folder, name, &info, flags) == 0) return foundFrom(info);
    if (errno == ENOENT || errno == ENOTDIR) return {};
    fail("examine", shown, errno);
}

bool syncIgnoringKind(int fd) {
    // A pipe, a socket or a terminal has nothing to keep: fsync says EINVAL (or ENOTSUP,
    // EROFS on some devices), which is no failure of the output.
    if (::fsync(fd) == 0) return true;
    return errno == EINVAL || errno == ENOTSUP || errno == EROFS;
}

}  // namespace

namespace posix {

unsigned inodeFlags(int fd) noexcept {
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? static_cast<unsigned>(flags) : 0u;
}

bool fixedByItsFlags(int folder, const std::filesystem::path& name) noexcept {
    const int file = openEither(folder, name);
    if (file < 0) return false;
    const unsigned flags = inodeFlags(file);
    ::close(file);
    return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

bool foreignInStickyFolder(int folder, const detail::Found& found) noexcept {
    struct stat folderInfo {};
    const uid_t user = ::geteuid();
    return user != 0 && ::fstat(folder, &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX) != 0 &&
           found.owner != user && folderInfo.st_uid != user;
}

}  // namespace posix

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
    const std::filesystem::path ownDescriptors = std::filesystem::canonical("/proc/self/fd", error);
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
    // Opened to work in it, not to read it: a folder one may write and search but not list (a
    // drop box, 0300) takes outputs too.
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("open the folder", path, errno);
    return fd;
}

void closeFolder(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

Found look(const std::filesystem::path& path, bool followLinks) {
    return lookAt(AT_FDCWD, path.c_str(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW, path);
}

Found lookIn(const Folder& folder, const std::filesystem::path& name) {
    return lookAt(folderDescriptor(folder), name.c_str(), AT_SYMLINK_NOFOLLOW, folder.pathOf(name));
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
    if (::linkat(fd, from.c_str(), fd, to.c_str(), 0) == 0) {
        ::unlinkat(fd, from.c_str(), 0);
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return errno;
    // Nor hard links (some FUSE file systems): the best it allows is to look just before a plain
    // rename.
    struct stat info {};
    if (::fstatat(fd, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::renameat(fd, from.c_str(), fd, to.c_str()) == 0 ? 0 : errno;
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

void syncFolder(const Folder& folder, const std::filesystem::path& name) {
    const std::filesystem::path shownFolder = folder.path().empty() ? "." : folder.path();
    const int fd = ::openat(folderDescriptor(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        const int result = ::fsync(fd);
        const int error = errno;
        ::close(fd);
        // Some file systems cannot sync a folder; the files' own data is durable all the same.
        if (result != 0 && error != EINVAL && error != ENOTSUP) {
            fail("flush the folder", shownFolder, error);
        }
        return;
    }
    if (errno != EACCES) fail("flush the folder", shownFolder, errno);
    // A folder that may not be read cannot be opened to be flushed: its whole file system is.
    const int file = openEither(folderDescriptor(folder), name);
    if (file < 0) {
        ::sync();
        return;
    }
    const int result = ::syncfs(file);
    const int error = errno;
    ::close(file);
    if (result != 0) fail("flush the folder", shownFolder, error);
}

void syncFile(const Folder& folder, const std::filesystem::path& name) {
    const int fd = openEither(folderDescriptor(folder), name);
    if (fd < 0) fail("flush", folder.pathOf(name), errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0) fail("flush", folder.pathOf(name), error);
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

std::vector<std::filesystem::path> namesIn(
    const Folder& folder, const std::function<bool(const std::filesystem::path&)>& wanted) {
    std::vector<std::filesystem::path> names;
    const int fd = ::openat(folderDescriptor(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::filesystem::path name(entry->d_name);
        if (wanted(name)) names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

std::filesystem::path ownNameIn(const Folder&, const std::filesystem::path& name) {
    return name;  // a name here is the file's own (a hard link is a name of its own too)
}

std::chrono::system_clock::time_point wallClockOf(std::int64_t stampTime) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(stampTime)));
}

void removeNow(const std::filesystem::path::value_type* path) noexcept { ::unlink(path); }

}  // namespace detail

}  // namespace kavrel
