// The half of File.h that both systems share: what a File and a Folder make of what the system
// reports, how an output is put in place, how a processed file is deleted, and what either says
// when it refuses. The system calls under them are FileSystem.h's, in PosixFile.cpp and
// WindowsFile.cpp.

#include "platform/File.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/FileSystem.h"

namespace kavrel {
namespace {

using detail::Found;
using Kind = detail::Found::Kind;

[[noreturn]] void refuseLink(const std::filesystem::path& path) {
    throw std::system_error(
        ELOOP, std::generic_category(),
        "refusing to write through the symbolic link '" + detail::shown(path) + "'");
}

[[noreturn]] void refuseOtherKind(const std::filesystem::path& path) {
    throw std::system_error(
        EEXIST, std::generic_category(),
        "'" + detail::shown(path) + "' is there already and is not a regular file");
}

[[noreturn]] void refuseToDelete(const std::filesystem::path& path, const std::string& why,
                                 const char* nothingDeleted = "it was not deleted") {
    throw std::runtime_error("'" + detail::shown(path) + "' " + why + "; " + nothingDeleted);
}

constexpr char kNoLongerThatFile[] =
    "no longer names the file that was processed (it was replaced or moved while the job ran)";

// The user may not put the output under its name: refused before anything is created, in the
// words cp and a shell use where they have them.
void refuseUnwritable(const Folder& folder, const std::filesystem::path& name, const Found& found) {
    const std::filesystem::path path = folder.pathOf(name);
    const std::filesystem::path where = folder.path().empty() ? "." : folder.path();
    switch (detail::whyNotReplaceable(folder, name, found)) {
        case 0:
            return;
        case detail::kNoNewFiles:
            if (!found.exists()) detail::fail("create", path, EACCES);
            throw std::system_error(
                EACCES, std::generic_category(),
                "cannot replace '" + detail::shown(path) +
                    "': a file is replaced by a complete "
                    "new one written beside it, and its folder '" +
                    detail::shown(where) +
                    "' takes no new file from you; write the output into a folder you may write "
                    "(or copy it over this file afterwards)");
        case detail::kForeignInStickyFolder:
            throw std::system_error(
                EPERM, std::generic_category(),
                "cannot replace '" + detail::shown(path) +
                    "': it belongs to another user, and its "
                    "folder '" +
                    detail::shown(where) +
                    "' lets only a file's owner replace or delete it; choose another name");
        default:
            detail::fail("replace", path, EACCES);
    }
}

// A new name is tried this many times when another file keeps taking the one drawn.
constexpr int kAttempts = 4;

// A private name beside `name` that tells a person what the file is, should a crash leave it:
// ".report.txt.kavrel-partial-1a2b3c4d". A long name is shortened so that the whole fits in
// kMaxFileNameBytes.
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

// Whether `name` is one that privateName() makes: ".BASE.kavrel-partial-" or
// ".BASE.kavrel-deleting-" followed by sixteen hexadecimal digits.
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

std::mutex leftoversMutex;
std::function<void(const std::filesystem::path&)> leftoverReport;

// Runs `work`, calling `stopAsked` every few milliseconds until it is done, when given; true when
// `stopAsked` said yes meanwhile. The system's work goes on and is waited for all the same:
// whatever the window does meanwhile cannot stop it.
bool runWaiting(const std::function<void()>& work, const std::function<bool()>& stopAsked) {
    if (!stopAsked) {
        work();
        return false;
    }
    bool stopped = false;
    const auto ask = [&] {
        try {
            stopped = stopAsked() || stopped;
        } catch (...) {
            // Whatever went wrong in the window, the flush goes on.
        }
    };
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread worker;
    try {
        worker = std::thread(std::move(task));
    } catch (const std::system_error&) {
        work();  // no thread to be had: the window waits
        ask();
        return stopped;
    }
    while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) ask();
    worker.join();
    done.get();
    return stopped;
}

// What `name` in `folder` is, once it has passed the refusals of an output there.
Found checkedIn(const Folder& folder, const std::filesystem::path& name, const OutputRule& rule) {
    const std::filesystem::path path = folder.pathOf(name);
    const Found found = detail::lookIn(folder, name);
    if (found.kind == Kind::link) refuseLink(path);
    if (found.kind == Kind::folder) detail::fail("create", path, EISDIR);
    if (found.kind == Kind::other) refuseOtherKind(path);
    if (found.exists() && rule.refuseExisting) rule.refuseExisting(found.stamp.identity);
    refuseUnwritable(folder, name, found);
    return found;
}

}  // namespace

void checkOutputIn(const Folder& folder, const std::filesystem::path& name,
                   const OutputRule& rule) {
    checkedIn(folder, name, rule);
}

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

Output Output::create(const std::filesystem::path& path, const OutputRule& rule) {
    if (const std::optional<int> descriptor = descriptorNamedBy(path)) {
        Output output;
        output.shownPath_ = path;
        output.file_ = detail::duplicateForWriting(*descriptor, path);
        output.regular_ = output.file_.isRegular();
        if (rule.regularOnly && !output.regular_) refuseOtherKind(path);
        output.identity_ = output.file_.identity();
        if (rule.refuseExisting) rule.refuseExisting(output.identity_);
        output.left_ = OutputLeft::asItIs;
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
        output.regular_ = false;
        output.identity_ = output.file_.identity();
        if (rule.refuseExisting) rule.refuseExisting(output.identity_);
        output.left_ = OutputLeft::asItIs;
        return output;
    }
    OutputRule inFolder = rule;
    inFolder.followLinks = false;
    Output output = createIn(folder, name, inFolder);
    output.shownPath_ = path;
    output.file_.path_ = path;
    return output;
}

Output Output::createIn(const std::shared_ptr<const Folder>& folder,
                        const std::filesystem::path& name, const OutputRule& rule) {
    const std::filesystem::path path = folder->pathOf(name);
    removeLeftovers(*folder);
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
        // Messages name the output, not the temporary file that stands in for it.
        output.file_.path_ = path;
        output.replaces_ = found.exists();
        output.settled_ = false;
        output.registration_ =
            registerTemporary(std::filesystem::absolute(folder->pathOf(temporary)));
        try {
            if (found.exists()) detail::carryAccessOver(output.file_, *folder, name, found);
            output.identity_ = output.file_.identity();
        } catch (...) {
            output.discard();
            throw;
        }
        output.file_.eagerWriteback_ = rule.durable || found.exists();
        return output;
    }
    throw std::system_error(
        EAGAIN, std::generic_category(),
        "cannot create '" + detail::shown(path) + "': something else kept taking its place");
}

Output::Output(Output&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      temporary_(std::move(other.temporary_)),
      shownPath_(std::move(other.shownPath_)),
      file_(std::move(other.file_)),
      identity_(other.identity_),
      replaces_(other.replaces_),
      settled_(std::exchange(other.settled_, true)),
      durable_(other.durable_),
      regular_(other.regular_),
      left_(std::exchange(other.left_, OutputLeft::open)),
      registration_(std::exchange(other.registration_, -1)) {}

Output& Output::operator=(Output&& other) noexcept {
    if (this != &other) {
        abandon();
        folder_ = std::move(other.folder_);
        name_ = std::move(other.name_);
        temporary_ = std::move(other.temporary_);
        shownPath_ = std::move(other.shownPath_);
        file_ = std::move(other.file_);
        identity_ = other.identity_;
        replaces_ = other.replaces_;
        settled_ = std::exchange(other.settled_, true);
        durable_ = other.durable_;
        regular_ = other.regular_;
        left_ = std::exchange(other.left_, OutputLeft::open);
        registration_ = std::exchange(other.registration_, -1);
    }
    return *this;
}

Output::~Output() { abandon(); }

bool Output::commit(bool durable, const std::function<bool()>& stopAsked) {
    if (temporary_.empty()) {
        // A device, a pipe, or a descriptor the program was handed: what was written has gone
        // there already. A regular file behind a descriptor is flushed when it has to be.
        const bool stopped = runWaiting(
            [this, durable] {
                if (durable) file_.flushData();
            },
            stopAsked);
        file_.close();
        return !(stopped || (stopAsked && stopAsked()));
    }
    if (settled_) throw std::logic_error("an output was committed twice");
    // A file that took the free name meanwhile is replaced as any other: flushed first.
    durable = durable || replaces_ || detail::lookIn(*folder_, name_).exists();
    bool stopped = runWaiting(
        [this, durable] {
            if (durable) file_.flushData();
        },
        stopAsked);
    if (stopped || (stopAsked && stopAsked())) {
        abandon();
        return false;
    }
    int error = 0;
    if (!durable) {
        // The name was free: the complete file takes it with nothing flushed, as cp and tar
        // leave their outputs. Should a file have taken the name meanwhile, it is replaced only
        // by a file flushed first.
        file_.close();
        error = detail::renameIn(*folder_, temporary_, name_, false);
        if (error == EEXIST) {
            durable = true;
            runWaiting([this] { detail::syncFile(*folder_, temporary_); }, stopAsked);
        } else if (error != 0) {
            detail::fail("put in place", shownPath_, error);
        }
    }
    if (durable) {
        // From here the name is taken whatever is asked meanwhile (the answer is not used), but
        // the window's events go on: the rename frees the replaced file, which for a large one
        // takes a while.
        runWaiting(
            [this] {
                if (file_.isOpen()) file_.close();
                if (const int failure = detail::renameIn(*folder_, temporary_, name_, true)) {
                    detail::fail("put in place", shownPath_, failure);
                }
            },
            stopAsked);
    }
    settled_ = true;
    durable_ = durable;
    left_ = OutputLeft::complete;
    unregisterTemporary(registration_);
    if (durable) runWaiting([this] { detail::syncFolder(*folder_, name_); }, stopAsked);
    return true;
}

OutputLeft Output::abandon() noexcept {
    if (settled_) {
        if (temporary_.empty() && file_.isOpen()) {
            try {
                file_.close();
            } catch (...) {
                // Nothing more can be done for a device or a pipe that fails to close.
            }
        }
        return left_;
    }
    settled_ = true;
    try {
        file_.close();
    } catch (...) {
        // What it holds is settled below all the same.
    }
    // The stop rule: the partial file takes the name only while nothing else has it.
    if (detail::renameIn(*folder_, temporary_, name_, false) == 0) {
        left_ = OutputLeft::partial;
    } else {
        detail::removeIn(*folder_, temporary_);
        left_ = replaces_ || detail::lookIn(*folder_, name_).exists() ? OutputLeft::earlierKept
                                                                      : OutputLeft::nothing;
    }
    unregisterTemporary(registration_);
    return left_;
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
    left_ = replaces_ ? OutputLeft::earlierKept : OutputLeft::nothing;
}

void removeTemporaryFiles() noexcept {
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (slotUsed[i].load()) detail::removeNow(slotPath[i]);
    }
}

void reportLeftoversTo(std::function<void(const std::filesystem::path&)> report) {
    const std::lock_guard lock(leftoversMutex);
    leftoverReport = std::move(report);
}

void removeLeftovers(const Folder& folder) noexcept {
    if (std::exchange(folder.leftoversCleared_, true)) return;
    try {
        for (const std::filesystem::path& name : detail::namesIn(folder, isPrivateName)) {
            if (!detail::removeIfUnheld(folder, name)) continue;
            const std::lock_guard lock(leftoversMutex);
            if (leftoverReport) leftoverReport(folder.pathOf(name));
        }
    } catch (...) {
        // Clearing what others left is a courtesy: a job never fails for it.
    }
}

namespace {

// Refuses to delete `path` unless it still names the file `processed` and holds what it held
// then; `nothingDeleted` ends the message.
void checkUnchanged(const Folder& folder, const std::filesystem::path& path,
                    const FileStamp& processed, const char* nothingDeleted) {
    const Found found = detail::lookIn(folder, path.filename());
    if (found.kind != Kind::regular || found.stamp.identity != processed.identity) {
        refuseToDelete(path, kNoLongerThatFile, nothingDeleted);
    }
    if (found.stamp != processed) {
        refuseToDelete(path,
                       "changed while it was read (its size or its times are not what they were "
                       "when the job began)",
                       nothingDeleted);
    }
}

}  // namespace

void removeProcessedFile(const std::filesystem::path& path, const FileStamp& processed) {
    removeProcessedFiles({path}, {processed});
}

void removeProcessedFiles(const std::vector<std::filesystem::path>& paths,
                          const std::vector<FileStamp>& processed) {
    if (paths.size() != processed.size()) throw std::logic_error("a stamp for every file");
    std::vector<std::shared_ptr<const Folder>> folders;
    for (const std::filesystem::path& path : paths) {
        folders.push_back(std::make_shared<const Folder>(Folder::open(path.parent_path())));
    }
    // Every file is checked before any is touched: moving one aside changes the status time of
    // the file, which another name of it (a hard link in the list) would then seem to have
    // changed.
    const char* nothingDeleted = paths.size() == 1 ? "it was not deleted" : "no file was deleted";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        checkUnchanged(*folders[i], paths[i], processed[i], nothingDeleted);
    }

    // Each is moved aside, where it is tied to its name: nothing can take the name between the
    // check and the deletion. One that cannot be moved puts back those that were.
    struct Moved {
        std::size_t index;
        detail::Departing departing;
    };
    std::vector<Moved> moved;
    const auto putBack = [&]() noexcept {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            detail::moveBack(*folders[it->index], it->departing);
        }
        moved.clear();
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::filesystem::path name = paths[i].filename();
        std::optional<detail::Departing> departing;
        try {
            departing = detail::moveAside(*folders[i], name, processed[i].identity,
                                          privateName(name, "deleting"));
        } catch (const std::system_error& failure) {
            putBack();
            refuseToDelete(paths[i],
                           failure.code().value() == EBUSY
                               ? std::string("is open in another program")
                               : "cannot be deleted (" + failure.code().message() + ")",
                           nothingDeleted);
        }
        if (!departing) {
            // Another spelling of a file already moved (a short name on Windows) went with it.
            const bool alreadyAside =
                std::any_of(moved.begin(), moved.end(), [&](const Moved& earlier) {
                    return processed[earlier.index].identity == processed[i].identity &&
                           !detail::lookIn(*folders[i], name).exists();
                });
            if (alreadyAside) continue;
            putBack();
            refuseToDelete(paths[i], kNoLongerThatFile, nothingDeleted);
        }
        moved.push_back({i, std::move(*departing)});
    }

    // All are aside: now they go.
    std::optional<std::system_error> first;
    for (Moved& file : moved) {
        if (const int error = detail::removeDeparting(*folders[file.index], file.departing)) {
            if (!first)
                first.emplace(error, std::generic_category(),
                              "cannot delete '" + detail::shown(paths[file.index]) + "'");
            detail::moveBack(*folders[file.index], file.departing);
        }
    }
    if (first) throw *first;
}

void checkOutputPath(const std::filesystem::path& path, const OutputRule& rule) {
    std::filesystem::path target = path;
    if (!descriptorNamedBy(path)) {
        const Found last = detail::look(path, false);
        if (last.kind == Kind::link && !rule.followLinks) refuseLink(path);
        if (last.kind == Kind::link) target = detail::linkEnd(path);
    }
    const Found found = detail::look(path, true);
    if (found.exists() && found.kind != Kind::regular) {
        if (found.kind != Kind::folder && rule.regularOnly) refuseOtherKind(path);
        if (rule.refuseExisting) rule.refuseExisting(found.stamp.identity);
        return;  // a device or a pipe is written as it is; a folder fails when created
    }
    if (found.exists() && rule.refuseExisting) rule.refuseExisting(found.stamp.identity);
    if (target.empty() || descriptorNamedBy(path)) return;
    std::optional<Folder> folder;
    try {
        folder.emplace(Folder::open(target.parent_path()));
    } catch (const std::system_error&) {
        return;  // creating the output will say why
    }
    const std::filesystem::path name = target.filename();
    if (name.empty()) return;
    const Found inFolder = detail::lookIn(*folder, name);
    if (inFolder.kind == Kind::missing || inFolder.kind == Kind::regular) {
        refuseUnwritable(*folder, name, inFolder);
    }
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

void flushFileIn(const Folder& folder, const std::filesystem::path& name) {
    detail::syncFile(folder, name);
    detail::syncFolder(folder, name);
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
