#include "File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace kavrel {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error = errno) {
    throw std::system_error(error, std::generic_category(),
                            std::string("cannot ") + what + " '" + path.string() + "'");
}

void syncDirectoryOf(const std::filesystem::path& path) {
    std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("open the folder", folder);
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the file's own data is durable all the same.
    if (result != 0 && error != EINVAL && error != ENOTSUP) fail("flush the folder", folder, error);
}

FileIdentity identityFrom(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

[[noreturn]] void refuseLink(const std::filesystem::path& path) {
    throw std::system_error(ELOOP, std::generic_category(),
                            "refusing to write through the symbolic link '" + path.string() + "'");
}

[[noreturn]] void refuseOtherKind(const std::filesystem::path& path) {
    throw std::system_error(EEXIST, std::generic_category(),
                            "'" + path.string() + "' is there already and is not a regular file");
}

// Closing the last descriptor of a removed file is when the file system frees its blocks, which
// takes a fraction of a second per gigabyte; a thread of its own does it.
void releaseInBackground(int fd) {
    if (fd < 0) return;
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

// Follows the symbolic links at the end of `path` by their text, to the name of the file they
// lead to; empty when that name is not the file the system reaches through `path` (a link of
// /proc that names no path, a link changed meanwhile) or there is none.
std::filesystem::path nameReachedThrough(const std::filesystem::path& path) {
    struct stat reached {};
    if (::stat(path.c_str(), &reached) != 0) return {};
    std::filesystem::path name = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0) return {};
        if (!S_ISLNK(info.st_mode)) {
            return identityFrom(info) == identityFrom(reached) ? name : std::filesystem::path();
        }
        std::error_code error;
        const std::filesystem::path text = std::filesystem::read_symlink(name, error);
        if (error) return {};
        name = text.is_absolute() ? text : name.parent_path() / text;
    }
    return {};
}

int createExclusive(const std::filesystem::path& path, unsigned permissions) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(permissions & 0777));
}

}  // namespace

File File::openForReading(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open", path);
    File file(fd, path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("examine", path);
    if (S_ISDIR(info.st_mode)) fail("open", path, EISDIR);
    return file;
}

void checkOutputPath(const std::filesystem::path& path, const OutputRule& rule) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;  // nothing there yet, or creating will say why
    if (S_ISLNK(info.st_mode)) {
        if (!rule.followLinks) refuseLink(path);
        if (::stat(path.c_str(), &info) != 0) return;  // a link to nothing yet
    }
    if (!S_ISREG(info.st_mode) && rule.regularOnly) refuseOtherKind(path);
    if (rule.refuseExisting) rule.refuseExisting(identityFrom(info));
}

File File::createOutput(const std::filesystem::path& path, const OutputRule& rule) {
    // A path that changes between a look and an action is looked at again, a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        checkOutputPath(path, rule);
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) fail("create", path);
            const int fd = createExclusive(path, rule.permissions);
            if (fd >= 0) return File(fd, path);
            if (errno == EEXIST) continue;
            fail("create", path);
        }

        std::filesystem::path target = path;
        if (S_ISLNK(info.st_mode)) {
            target = nameReachedThrough(path);
            if (target.empty()) {
                // A link to nothing yet creates the file it names; a link whose end has no name
                // to replace (/dev/stdout into a pipe) is written through, as the system opens it.
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC,
                                      static_cast<mode_t>(rule.permissions & 0777));
                if (fd < 0) fail("create", path);
                File file(fd, path);
                if (rule.refuseExisting) rule.refuseExisting(file.identity());
                file.truncateToEmpty();
                return file;
            }
            if (::lstat(target.c_str(), &info) != 0) continue;
        }

        if (!S_ISREG(info.st_mode)) {
            const int fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) fail("create", path);
            File file(fd, path);
            if (rule.refuseExisting) rule.refuseExisting(file.identity());
            return file;
        }

        // A regular file: held open while its name is removed, so that its blocks are freed
        // only when it is closed, in the background. A file that may not be read is removed
        // all the same; the system then frees it at once.
        const int old = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (old >= 0) {
            struct stat held {};
            if (::fstat(old, &held) != 0 || identityFrom(held) != identityFrom(info)) {
                ::close(old);
                continue;
            }
        }
        if (rule.refuseExisting) {
            try {
                rule.refuseExisting(identityFrom(info));
            } catch (...) {
                if (old >= 0) ::close(old);
                throw;
            }
        }
        if (::unlink(target.c_str()) != 0) {
            const int error = errno;
            if (old >= 0) ::close(old);
            fail("replace", path, error);
        }
        releaseInBackground(old);
        const int fd = createExclusive(target, rule.permissions);
        if (fd >= 0) return File(fd, target);
        if (errno != EEXIST) fail("create", path);
    }
    throw std::system_error(
        EAGAIN, std::generic_category(),
        "cannot create '" + path.string() + "': something else kept taking its place");
}

File File::createNew(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) fail("create", path);
    return File(fd, path);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

FileIdentity File::identity() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) fail("examine", path_);
    return identityFrom(info);
}

unsigned File::permissions() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) fail("examine", path_);
    return static_cast<unsigned>(info.st_mode) & 0777u;
}

std::uint64_t File::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) fail("examine", path_);
    return static_cast<std::uint64_t>(info.st_size);
}

std::size_t File::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) fail("read", path_);
    }
}

void File::writeAll(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write", path_);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

void File::truncateToEmpty() {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) fail("examine", path_);
    // An empty file is left as it is: on ext4 a truncation to zero, even of an empty file, makes
    // the last close() start writing back everything written since and wait for it, which stalls
    // the caller for a fraction of a second per gigabyte.
    if (S_ISREG(info.st_mode) && info.st_size > 0 && ::ftruncate(fd_, 0) != 0) {
        fail("truncate", path_);
    }
}

void File::seekToStart() {
    if (::lseek(fd_, 0, SEEK_SET) < 0) fail("seek in", path_);
}

void File::makeDurable() {
    if (::fsync(fd_) != 0) fail("flush", path_);
    syncDirectoryOf(path_);
}

void File::close() {
    if (fd_ < 0) return;
    int result = ::close(std::exchange(fd_, -1));
    if (result != 0 && errno != EINTR) fail("close", path_);
}

bool identityOf(const std::filesystem::path& path, FileIdentity& identity) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    identity = identityFrom(info);
    return true;
}

unsigned permissionsOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0777;
    return static_cast<unsigned>(info.st_mode) & 0777u;
}

bool isSymbolicLink(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool stillNames(const std::filesystem::path& path, const FileIdentity& identity) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && identityFrom(info) == identity;
}

namespace {

// Removes the name and leaves freeing the blocks to releaseInBackground: the file is held open
// while its name goes (when it may be read; otherwise the system frees it at once).
void removeReleasingInBackground(const std::filesystem::path& path) {
    const int held = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (::unlink(path.c_str()) != 0) {
        const int error = errno;
        if (held >= 0) ::close(held);
        fail("delete", path, error);
    }
    releaseInBackground(held);
}

}  // namespace

void removeProcessedFile(const std::filesystem::path& path, const FileIdentity& processed) {
    if (!stillNames(path, processed)) {
        throw std::runtime_error("'" + path.string() +
                                 "' no longer names the file that was processed (it was replaced "
                                 "or moved while the job ran); it was not deleted");
    }
    removeReleasingInBackground(path);
}

void removeFile(const std::filesystem::path& path) { removeReleasingInBackground(path); }

}  // namespace kavrel
