// The half of File.h that both systems share: what a File and a Folder make of what the system
// reports, how an output is put in place, how a processed file is deleted, and what either says
// when it refuses. The system calls under them are FileSystem.h's, in PosixFile.cpp and
// WindowsFile.cpp.

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kavrel {
namespace {

using detail::Found;
using Kind = detail::Found::Kind;

[[noreturn]] void refuseLink(const std::filesystem::path& path) {
    throw std::system_error(ELOOP, std::generic_category(),
                            "refusing to write through the symbolic link '" +
                                detail::shown(path) + "'");
}

[[noreturn]] void refuseOtherKind(const std::filesystem::path& path) {
    throw std::system_error(EEXIST, std::generic_category(),
                            "'" + detail::shown(path) +
                                "' is there already and is not a regular file");
}

[[noreturn]] void refuseToDelete(const std::filesystem::path& path, const char* why) {
    throw std::runtime_error("'" + detail::shown(path) + "' " + why + "; it was not deleted");
}

constexpr char kNoLongerThatFile[] =
    "no longer names the file that was processed (it was replaced or moved while the job ran)";

// A new name is tried this many times when another file keeps taking the one drawn.
constexpr int kAttempts = 4;

// A private name beside `name` that tells a person what the file is, should a crash leave it:
// ".report.txt.kavrel-partial-1a2b3c4d". A long name is shortened so that the whole fits in
// kMaxFileNameBytes.
std::filesystem::path privateName(const std::filesystem::path& name, const char* purpose) {
    static std::atomic<std::uint64_t> counter{0};
    const auto tick = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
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

// The temporary files of the outputs still open, for a signal handler that ends the program:
// fixed slots of plain characters, which such a handler may read.
constexpr std::size_t kSlots = 16;
constexpr std::size_t kSlotLength = 4096;
std::array<std::atomic<bool>, kSlots> slotUsed{};
std::filesystem::path::value_type slotPath[kSlots][kSlotLength];

int registerTemporary(const std::filesystem::path& path) {
    const std::filesystem::path::string_type& text = path.native();
    if (text.size() >= kSlotLength) return -1;
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (!slotUsed[i].exchange(true)) {
            text.copy(slotPath[i], text.size());
            slotPath[i][text.size()] = 0;
            return static_cast<int>(i);
        }
    }
    return -1;  // more outputs open than slots: that one is only removed by the job itself
}

void unregisterTemporary(int& slot) {
    if (slot < 0) return;
    slotUsed[static_cast<std::size_t>(slot)].store(false);
    slot = -1;
}

// Runs `work`, calling `whileWaiting` every few milliseconds until it is done, when given.
void runWaiting(const std::function<void()>& work, const std::function<void()>& whileWaiting) {
    if (!whileWaiting) {
        work();
        return;
    }
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread worker;
    try {
        worker = std::thread(std::move(task));
    } catch (const std::system_error&) {
        work();  // no thread to be had: the window waits
        return;
    }
    while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        try {
            whileWaiting();
        } catch (...) {
            // The system's work goes on and is waited for; whatever the window does meanwhile
            // cannot stop it.
        }
    }
    worker.join();
    done.get();
}

// What `name` in `folder` is, once it has passed the refusals of an output there.
Found checkedIn(const Folder& folder, const std::filesystem::path& name, const OutputRule& rule) {
    const std::filesystem::path path = folder.pathOf(name);
    const Found found = detail::lookIn(folder, name);
    if (found.kind == Kind::link) refuseLink(path);
    if (found.kind == Kind::folder) detail::fail("create", path, EISDIR);
    if (found.kind == Kind::other) refuseOtherKind(path);
    if (found.exists() && rule.refuseExisting) rule.refuseExisting(found.stamp.identity);
    return found;
}

}  // namespace

void checkOutputIn(const Folder& folder, const std::filesystem::path& name,
                   const OutputRule& rule) {
    checkedIn(folder, name, rule);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) detail::closeDescriptor(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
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

void File::writeAll(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) bytes = bytes.subspan(detail::writeSome(*this, bytes));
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

Output Output::create(const std::filesystem::path& path, const OutputRule& rule) {
    if (const std::optional<int> descriptor = descriptorNamedBy(path)) {
        Output output;
        output.shownPath_ = path;
        output.file_ = detail::duplicateForWriting(*descriptor, path);
        if (rule.regularOnly && !output.file_.isRegular()) refuseOtherKind(path);
        if (rule.refuseExisting) rule.refuseExisting(output.file_.identity());
        return output;
    }
    checkOutputPath(path, rule);
    std::filesystem::path target = path;
    if (isSymbolicLink(path)) {
        target = detail::linkEnd(path);
        if (target.empty()) detail::fail("create", path, ELOOP);
    }
    std::shared_ptr<const Folder> folder;
    try {
        folder = std::make_shared<const Folder>(Folder::open(target.parent_path()));
    } catch (const std::system_error& failure) {
        detail::fail("create", path, failure.code().value());
    }
    const std::filesystem::path name = target.filename();
    const Found found = detail::lookIn(*folder, name);
    if (name.empty() || found.kind == Kind::folder) detail::fail("create", path, EISDIR);
    if (found.kind == Kind::other) {
        // A device or a pipe has no content to keep: written as it is.
        if (rule.regularOnly) refuseOtherKind(path);
        Output output;
        output.shownPath_ = path;
        output.file_ = detail::openAsItIs(target);
        if (rule.refuseExisting) rule.refuseExisting(output.file_.identity());
        return output;
    }
    OutputRule inFolder = rule;
    inFolder.followLinks = false;
    Output output = createIn(folder, name, inFolder);
    output.shownPath_ = path;
    return output;
}

Output Output::createIn(const std::shared_ptr<const Folder>& folder,
                        const std::filesystem::path& name, const OutputRule& rule) {
    const std::filesystem::path path = folder->pathOf(name);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const Found found = checkedIn(*folder, name, rule);

        const unsigned permissions =
            rule.permissions & 0777u & (found.exists() ? found.permissions : 0777u);
        const std::filesystem::path temporary = privateName(name, "partial");
        std::optional<File> file = detail::createExclusiveIn(*folder, temporary, permissions);
        if (!file) continue;

        Output output;
        output.folder_ = folder;
        output.name_ = name;
        output.temporary_ = temporary;
        output.shownPath_ = path;
        output.file_ = std::move(*file);
        output.replaces_ = found.exists();
        output.settled_ = false;
        output.registration_ =
            registerTemporary(std::filesystem::absolute(folder->pathOf(temporary)));
        try {
            if (found.exists()) detail::takeOwnerOf(output.file_, found);
        } catch (...) {
            output.discard();
            throw;
        }
        return output;
    }
    throw std::system_error(EAGAIN, std::generic_category(),
                            "cannot create '" + detail::shown(path) +
                                "': something else kept taking its place");
}

Output::Output(Output&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      temporary_(std::move(other.temporary_)),
      shownPath_(std::move(other.shownPath_)),
      file_(std::move(other.file_)),
      replaces_(other.replaces_),
      settled_(std::exchange(other.settled_, true)),
      registration_(std::exchange(other.registration_, -1)) {}

Output& Output::operator=(Output&& other) noexcept {
    if (this != &other) {
        abandon();
        folder_ = std::move(other.folder_);
        name_ = std::move(other.name_);
        temporary_ = std::move(other.temporary_);
        shownPath_ = std::move(other.shownPath_);
        file_ = std::move(other.file_);
        replaces_ = other.replaces_;
        settled_ = std::exchange(other.settled_, true);
        registration_ = std::exchange(other.registration_, -1);
    }
    return *this;
}

Output::~Output() { abandon(); }

void Output::commit(const std::function<void()>& whileWaiting) {
    if (temporary_.empty()) {
        runWaiting([this] { file_.flushData(); }, whileWaiting);
        file_.close();
        return;
    }
    if (settled_) throw std::logic_error("an output was committed twice");
    runWaiting(
        [this] {
            file_.flushData();
            file_.close();
            if (const int error = detail::renameIn(*folder_, temporary_, name_, true)) {
                detail::fail("put in place", shownPath_, error);
            }
            settled_ = true;
            unregisterTemporary(registration_);
            detail::syncFolder(*folder_);
        },
        whileWaiting);
}

void Output::abandon() noexcept {
    if (settled_) {
        if (temporary_.empty()) {
            try {
                file_.close();
            } catch (...) {
                // Nothing more can be done for a device or a pipe that fails to close.
            }
        }
        return;
    }
    settled_ = true;
    try {
        file_.close();
    } catch (...) {
        // What it holds is settled below all the same.
    }
    // The stop rule: the partial file takes the name only while nothing else has it.
    if (detail::renameIn(*folder_, temporary_, name_, false) != 0) {
        detail::removeIn(*folder_, temporary_);
    }
    unregisterTemporary(registration_);
}

void Output::discard() noexcept {
    if (settled_) return;
    settled_ = true;
    try {
        file_.close();
    } catch (...) {
        // It is removed all the same.
    }
    detail::removeIn(*folder_, temporary_);
    unregisterTemporary(registration_);
}

void removeTemporaryFiles() noexcept {
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (slotUsed[i].load()) detail::removeNow(slotPath[i]);
    }
}

void removeProcessedFile(const std::filesystem::path& path, const FileStamp& processed) {
    const Folder folder = Folder::open(path.parent_path());
    const std::filesystem::path name = path.filename();
    const Found found = detail::lookIn(folder, name);
    if (found.kind != Kind::regular || found.stamp.identity != processed.identity) {
        refuseToDelete(path, kNoLongerThatFile);
    }
    if (found.stamp != processed) {
        refuseToDelete(path,
                       "changed while it was read (its size or its times are not what they were "
                       "when the job began)");
    }
    if (!detail::removeIfStill(folder, name, processed.identity, privateName(name, "deleting"))) {
        refuseToDelete(path, kNoLongerThatFile);
    }
}

void checkOutputPath(const std::filesystem::path& path, const OutputRule& rule) {
    if (!descriptorNamedBy(path)) {
        const Found last = detail::look(path, false);
        if (last.kind == Kind::missing) return;  // nothing there yet, or creating will say why
        if (last.kind == Kind::link && !rule.followLinks) refuseLink(path);
    }
    const Found found = detail::look(path, true);
    if (found.kind == Kind::missing) return;  // a link to nothing yet
    if (found.kind != Kind::regular && rule.regularOnly) refuseOtherKind(path);
    if (rule.refuseExisting) rule.refuseExisting(found.stamp.identity);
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

void inBackground(const std::function<void()>& work) {
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();
    }
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::system_error(error, std::generic_category(),
                            std::string("cannot ") + what + " '" + shown(path) + "'");
}

}  // namespace detail

}  // namespace kavrel
