// The half of File.h that both systems share: what a File and a Folder make of what the system
// reports, and what either says when it fails. The system calls under them are FileSystem.h's,
// in PosixFile.cpp and WindowsFile.cpp.

#include "platform/File.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/Quoted.h"

namespace kavrel {

using detail::Found;
using Kind = detail::Found::Kind;

File FileAccess::make(int fd, std::filesystem::path path) { return File(fd, std::move(path)); }

int FileAccess::descriptor(const File& file) { return file.fd_; }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      eagerWriteback_(std::exchange(other.eagerWriteback_, false)),
      sinceWriteback_(std::exchange(other.sinceWriteback_, 0)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) detail::closeDescriptor(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        eagerWriteback_ = std::exchange(other.eagerWriteback_, false);
        sinceWriteback_ = std::exchange(other.sinceWriteback_, 0);
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) detail::closeDescriptor(fd_);
}

FileIdentity File::identity() const { return stamp().identity; }

FileStamp File::stamp() const { return detail::examineOpen(*this).stamp; }

bool File::isRegular() const { return detail::examineOpen(*this).kind == Kind::regular; }

unsigned File::permissions() const { return detail::examineOpen(*this).permissions; }

// How much of a file that will be flushed is written before the system is asked to start
// writing it back: the flush at the end then waits for no more than about this much.
constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;

void File::writeAll(std::span<const std::uint8_t> bytes) {
    if (eagerWriteback_) sinceWriteback_ += bytes.size();
    while (!bytes.empty()) bytes = bytes.subspan(detail::writeSome(*this, bytes));
    if (eagerWriteback_ && sinceWriteback_ >= kWritebackStep) {
        detail::startWriteback(*this);
        sinceWriteback_ = 0;
    }
}

void File::truncateToEmpty() {
    const Found found = detail::examineOpen(*this);
    // An empty file is left as it is: on ext4 a truncation to zero, even of an empty file, makes
    // the last close() start writing back everything written since and wait for it, which stalls
    // the caller for a fraction of a second per gigabyte.
    if (found.kind == Kind::regular && found.stamp.size > 0) detail::cutToEmpty(*this);
}

void File::close() {
    if (fd_ < 0) return;
    if (const int error = detail::closeDescriptor(std::exchange(fd_, -1))) {
        detail::fail("close", path_, error);
    }
}

Folder Folder::open(const std::filesystem::path& path) {
    // The current folder is opened, and named in messages, as ".".
    return Folder(detail::openFolder(path.empty() ? std::filesystem::path(".") : path), path);
}

Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) detail::closeFolder(handle_);
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

Folder::~Folder() {
    if (handle_ != -1) detail::closeFolder(handle_);
}

std::filesystem::path Folder::pathOf(const std::filesystem::path& name) const {
    return path_.empty() ? name : path_ / name;
}

bool identityOf(const std::filesystem::path& path, FileIdentity& identity) {
    const Found found = detail::look(path, true);
    if (!found.exists()) return false;
    identity = found.stamp.identity;
    return true;
}

bool stampOf(const std::filesystem::path& path, FileStamp& stamp) {
    const Found found = detail::look(path, false);
    if (!found.exists()) return false;
    stamp = found.stamp;
    return true;
}

unsigned permissionsOf(const std::filesystem::path& path) {
    const Found found = detail::look(path, true);
    return found.exists() ? found.permissions : 0777u;
}

bool namesRegularFile(const std::filesystem::path& path) {
    return detail::look(path, true).kind == Kind::regular;
}

bool isSymbolicLink(const std::filesystem::path& path) {
    return detail::look(path, false).kind == Kind::link;
}

std::optional<FileIdentity> identityIn(const Folder& folder, const std::filesystem::path& name) {
    const Found found = detail::lookIn(folder, name);
    if (!found.exists()) return std::nullopt;
    return found.stamp.identity;
}

std::optional<std::filesystem::path> otherNameIn(const Folder& folder,
                                                 const std::filesystem::path& name) {
    if (!detail::lookIn(folder, name).exists()) return std::nullopt;
    std::filesystem::path own = detail::ownNameIn(folder, name);
    if (own == name) return std::nullopt;
    return own;
}

bool stillNames(const std::filesystem::path& path, const FileIdentity& identity) {
    const Found found = detail::look(path, false);
    return found.kind == Kind::regular && found.stamp.identity == identity;
}

void removeFile(const std::filesystem::path& path) {
    const Folder folder = Folder::open(path.parent_path());
    if (const int error = detail::removeIn(folder, path.filename())) {
        detail::fail("delete", path, error);
    }
}

namespace detail {

std::filesystem::path privateName(const std::filesystem::path& name, const char* purpose) {
    static std::atomic<std::uint64_t> counter{0};
    const auto tick =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t mixed = tick ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    mixed ^= mixed >> 29;
    char suffix[17];
    for (int i = 15; i >= 0; --i) {
        suffix[i] = "0123456789abcdef"[mixed & 15];
        mixed >>= 4;
    }
    suffix[16] = '\0';
    const std::filesystem::path::string_type tail =
        std::filesystem::path(std::string(".kavrel-") + purpose + "-" + suffix).native();
    std::filesystem::path::string_type base = name.native();
    std::size_t room = kMaxFileNameBytes - 1 - tail.size();
#ifdef _WIN32
    // Counted in UTF-16 units; a file system that counts UTF-8 bytes (wine's on Linux) takes up
    // to three of them for one.
    room /= 3;
#endif
    if (base.size() > room) {
        base.resize(room);
#ifdef _WIN32
        // Not half of a character that takes two units.
        if (!base.empty() && base.back() >= 0xD800 && base.back() <= 0xDBFF) base.pop_back();
#else
        // Cut at the start of a UTF-8 character, not inside one.
        while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) {
            base.pop_back();
        }
        if (!base.empty() && (static_cast<unsigned char>(base.back()) & 0x80) != 0) base.pop_back();
#endif
    }
    return std::filesystem::path(std::filesystem::path::string_type(1, '.') + base + tail);
}

bool isPrivateName(const std::filesystem::path& name) {
    const std::filesystem::path::string_type& text = name.native();
    constexpr std::size_t kDigits = 16;
    if (text.size() < kDigits + 2 || text.front() != '.') return false;
    for (std::size_t i = text.size() - kDigits; i < text.size(); ++i) {
        const auto c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    const std::filesystem::path::string_type head = text.substr(0, text.size() - kDigits);
    for (const char* purpose : {".kavrel-partial-", ".kavrel-deleting-"}) {
        const std::filesystem::path::string_type tail = std::filesystem::path(purpose).native();
        if (head.size() > tail.size() && head.ends_with(tail)) return true;
    }
    return false;
}

void inBackground(const std::function<void()>& work) {
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();
    }
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::system_error(error, std::generic_category(),
                            std::string("cannot ") + what + " " + quoteName(path));
}

}  // namespace detail

}  // namespace kavrel
