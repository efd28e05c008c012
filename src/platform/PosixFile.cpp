// The Linux side of File.h: plain descriptors, and the folder of an output held open so that
// every file of a job is created, renamed and examined relative to it (openat, renameat,
// fstatat). The rules themselves are File.cpp's.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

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
    return {identityFrom(info), static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
            nanoseconds(info.st_ctim)};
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

// The path by which the system reaches `name` in the folder open on `folder`, for the calls that
// take no folder descriptor (the extended attributes).
std::string pathThroughFolder(int folder, const std::filesystem::path& name) {
    return "/proc/self/fd/" + std::to_string(folder) + "/" + name.string();
}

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

// The regular file `name` in `folder`, opened for reading or, when it may not be read, for
// writing; its last part never followed. -1 with errno set when neither works.
int openEither(int folder, const std::filesystem::path& name) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) return fd;
    return ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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

std::optional<File> createExclusiveIn(const Folder& folder, const std::filesystem::path& name,
                                      unsigned permissions) {
    const int fd = ::openat(folderDescriptor(folder), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(permissions & 0777u));
    if (fd < 0 && errno == EEXIST) return std::nullopt;
    if (fd < 0) fail("create", folder.pathOf(name), errno);
    // Held for as long as the job has it open; a file system without locks holds nothing, and
    // then only this program's own running jobs are known by removeLeftovers.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    return FileAccess::make(fd, folder.pathOf(name));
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
    struct stat folderInfo {};
    const uid_t user = ::geteuid();
    if (user != 0 && ::fstat(fd, &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX) != 0 &&
        found.owner != user && folderInfo.st_uid != user) {
        return kForeignInStickyFolder;
    }
    return 0;
}

void carryAccessOver(File& file, const Folder& folder, const std::filesystem::path& name,
                     const Found& replaced) {
    const int fd = FileAccess::descriptor(file);
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("examine", file.path(), errno);
    const mode_t bits = info.st_mode & 0777u;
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

std::optional<Departing> moveAside(const Folder& folder, const std::filesystem::path& name,
                                   const FileIdentity& identity,
                                   const std::filesystem::path& aside) {
    const int fd = folderDescriptor(folder);
    // Held before it takes its private name, so that no other job's clearing of leftovers ever
    // sees it unheld; a file that cannot be opened is moved all the same.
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
                                    "'" + folder.pathOf(name).string() +
                                        "' was taken by another file meanwhile; the file moved "
                                        "aside to be checked is kept as '" +
                                        folder.pathOf(aside).string() + "'");
        }
        return std::nullopt;
    }
    return departing;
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

bool removeIfUnheld(const Folder& folder, const std::filesystem::path& name) noexcept {
    const int fd = folderDescriptor(folder);
    const int file = openEither(fd, name);
    if (file < 0) return false;
    struct stat opened {};
    struct stat named {};
    // Locked now by this program, so that no job starts holding it meanwhile, and the name
    // checked to lead to this very file before it goes.
    const bool removable = ::fstat(file, &opened) == 0 && S_ISREG(opened.st_mode) &&
                           ::flock(file, LOCK_EX | LOCK_NB) == 0 &&
                           ::fstatat(fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                           identityFrom(named) == identityFrom(opened) &&
                           ::unlinkat(fd, name.c_str(), 0) == 0;
    if (removable) {
        releaseInBackground(file);
    } else {
        ::close(file);
    }
    return removable;
}

void removeNow(const std::filesystem::path::value_type* path) noexcept { ::unlink(path); }

}  // namespace detail

}  // namespace kavrel
