#include "File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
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

}  // namespace

File File::openExisting(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) fail("open", path);
    return File(fd, path);
}

File File::openOutput(const std::filesystem::path& path, bool noFollow) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        if (noFollow && errno == ELOOP) {
            throw std::system_error(
                ELOOP, std::generic_category(),
                "refusing to write through the symbolic link '" + path.string() + "'");
        }
        fail("create", path);
    }
    return File(fd, path);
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
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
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
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

void removeFile(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) fail("delete", path);
}

}  // namespace kavrel
