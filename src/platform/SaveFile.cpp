// The half of SaveFile.h that both systems share: how an output is checked, written and put in
// place, and what it says when it refuses. The system calls under it are FileSystem.h's, in
// PosixSaveFile.cpp and WindowsSaveFile.cpp.

#include "platform/SaveFile.h"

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
#include "platform/Quoted.h"

namespace kavrel {
namespace {

using detail::Found;
using Kind = detail::Found::Kind;

[[noreturn]] void refuseLink(const std::filesystem::path& path) {
    throw std::system_error(ELOOP, std::generic_category(),
                            "refusing to write through the symbolic link " + quoteName(path));
}

[[noreturn]] void refuseOtherKind(const std::filesystem::path& path) {
    throw std::system_error(EEXIST, std::generic_category(),
                            quoteName(path) + " is there already and is not a regular file");
}

std::filesystem::path shownFolder(const Folder& folder) {
    return folder.path().empty() ? "." : folder.path();
}

// The user may not put the output under its name: refused before anything is created, in the
// words cp and a shell use where they have them.
void refuseUnwritable(const Folder& folder, const std::filesystem::path& name, const Found& found) {
    const std::filesystem::path path = folder.pathOf(name);
    const std::filesystem::path where = shownFolder(folder);
    switch (detail::whyNotReplaceable(folder, name, found)) {
        case 0:
            break;
        case detail::kNoNewFiles:
            if (!found.exists()) detail::fail("create", path, EACCES);
            throw std::system_error(
                EACCES, std::generic_category(),
                "cannot replace " + quoteName(path) +
                    ": a file is replaced by a complete "
                    "new one written beside it, and its folder " +
                    quoteName(where) +
                    " takes no new file from you; write the output into a folder you may write "
                    "(or copy it over this file afterwards)");
        case detail::kForeignInStickyFolder:
            throw std::system_error(
                EPERM, std::generic_category(),
                "cannot replace " + quoteName(path) +
                    ": it belongs to another user, and its "
                    "folder " +
                    quoteName(where) +
                    " lets only a file's owner replace or delete it; choose another name");
        case detail::kLockedFile:
            throw std::system_error(EPERM, std::generic_category(),
                                    "cannot replace " + quoteName(path) +
                                        ": it is append-only or immutable (chattr), so no other "
                                        "file can take its name; choose another name");
        case detail::kInUse:
            throw std::runtime_error("cannot replace " + quoteName(path) +
                                     ": it is open in another program, which does not let it be "
                                     "replaced; close it there, or choose another name");
        default:
            detail::fail("replace", path, EACCES);
    }
    const detail::FolderLimits limits = detail::folderLimits(folder);
    if (limits.immutable) {
        throw std::system_error(EPERM, std::generic_category(),
                                "cannot create " + quoteName(path) + ": its folder " +
                                    quoteName(where) +
                                    " is immutable (chattr +i): nothing can be added to it");
    }
    if (limits.appendOnly && found.exists()) {
        throw std::system_error(
            EPERM, std::generic_category(),
            "cannot replace " + quoteName(path) + ": its folder " + quoteName(where) +
                " is append-only (chattr +a): a file can be added to it, but none in it can be "
                "replaced or removed; write the output under a new name or into another folder");
    }
}

// A new output in an append-only folder: it must be written where it has no name, since a named
// temporary file could be neither renamed nor removed there. The file system is asked by making
// one such file, which goes at once.
void refuseNamedTemporaryIn(const Folder& folder, const std::filesystem::path& name) {
    if (!detail::folderLimits(folder).appendOnly) return;
    bool unsupported = false;
    try {
        std::optional<File> probe = detail::createTemporaryIn(
            folder, detail::privateName(name, "partial"), 0600, unsupported);
    } catch (const std::system_error&) {
        unsupported = true;
    }
    if (!unsupported) return;
    throw std::system_error(
        EPERM, std::generic_category(),
        "cannot create " + quoteName(folder.pathOf(name)) + ": its folder " +
            quoteName(shownFolder(folder)) +
            " is append-only (chattr +a), and its file system cannot write a file before it has "
            "a name, so an unfinished output could never be removed from it; write the output "
            "into another folder");
}

// A new name is tried this many times when another file keeps taking the one drawn.
constexpr int kAttempts = 4;

// The named temporary files of the outputs still open, for a signal handler that ends the
// program: fixed slots of plain characters, which such a handler may read.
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

std::mutex leftoversMutex;
constexpr auto kLeftoverAge = std::chrono::minutes(1);
std::function<void(const Leftover&)> leftoverReport;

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

// Runs `create`, a call that makes the temporary file of the output `path`: a failure names the
// output, not the temporary file that stands in for it ("cannot create 'd/out': ...").
template <typename Create>
std::optional<File> creating(const std::filesystem::path& path, Create create) {
    try {
        return create();
    } catch (const std::system_error& failure) {
        detail::fail("create", path, failure.code().value());
    }
}

}  // namespace

// Tells reportLeftoversTo's listener of what killed jobs left in `folder`, once for each Folder.
void reportLeftoversIn(const Folder& folder) noexcept;

void checkOutputIn(const Folder& folder, const std::filesystem::path& name,
                   const OutputRule& rule) {
    if (!checkedIn(folder, name, rule).exists()) refuseNamedTemporaryIn(folder, name);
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
    reportLeftoversIn(*folder);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const Found found = checkedIn(*folder, name, rule);

        const unsigned permissions =
            rule.permissions & 0777u & (found.exists() ? found.permissions : 0777u);
        const std::filesystem::path temporary = detail::privateName(name, "partial");
        bool unsupported = false;
        std::optional<File> file = creating(path, [&] {
            return detail::createTemporaryIn(*folder, temporary, permissions, unsupported);
        });
        const bool unnamed = file.has_value();
        if (!file && unsupported) {
            if (!found.exists()) refuseNamedTemporaryIn(*folder, name);
            file = creating(
                path, [&] { return detail::createExclusiveIn(*folder, temporary, permissions); });
        }
        if (!file) continue;

        Output output;
        output.folder_ = folder;
        output.name_ = name;
        output.temporary_ = temporary;
        output.unnamed_ = unnamed;
        output.permissions_ = permissions;
        output.shownPath_ = path;
        output.rule_ = rule;
        output.file_ = std::move(*file);
        // Messages name the output, not the temporary file that stands in for it.
        output.file_.path_ = path;
        output.replaces_ = found.exists();
        if (found.exists()) output.replaced_ = found.stamp;
        output.settled_ = false;
        if (!unnamed) {
            output.registration_ =
                registerTemporary(std::filesystem::absolute(folder->pathOf(temporary)));
        }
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
        "cannot create " + quoteName(path) + ": something else kept taking its place");
}

Output::Output(Output&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      temporary_(std::move(other.temporary_)),
      unnamed_(other.unnamed_),
      permissions_(other.permissions_),
      shownPath_(std::move(other.shownPath_)),
      keptAs_(std::move(other.keptAs_)),
      rule_(std::move(other.rule_)),
      file_(std::move(other.file_)),
      identity_(other.identity_),
      replaced_(other.replaced_),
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
        unnamed_ = other.unnamed_;
        permissions_ = other.permissions_;
        shownPath_ = std::move(other.shownPath_);
        keptAs_ = std::move(other.keptAs_);
        rule_ = std::move(other.rule_);
        file_ = std::move(other.file_);
        identity_ = other.identity_;
        replaced_ = other.replaced_;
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

std::string Output::takenMeanwhile() const {
    // Appended piece by piece: GCC 12 mistakes a chain of + on these strings for an overlapping
    // copy.
    std::string text = quoteName(shownPath_);
    text.append(" was taken by another file while the job ran, and that file stays as it is");
    return text;
}

int Output::takeName(bool replace) {
    if (unnamed_)
        return detail::nameTemporary(*folder_, file_, temporary_, name_, replace, permissions_);
    // A named temporary file is closed first: a file system that writes back at close (NFS)
    // reports a failure to write there, and the file must not take the name then.
    file_.close();
    return detail::renameIn(*folder_, temporary_, name_, replace);
}

void Output::keepAside(const std::string& why) {
    int error = 0;
    if (unnamed_) {
        // The complete file gets a private name of its own; a few are tried, as when it was made.
        error = EEXIST;
        for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
            temporary_ = detail::privateName(name_, "partial");
            error =
                detail::nameTemporary(*folder_, file_, temporary_, temporary_, false, permissions_);
        }
    }
    settled_ = true;
    unregisterTemporary(registration_);
    try {
        file_.close();
    } catch (...) {
        // Closing a file that has a name changes nothing of what is under it.
    }
    if (error != 0) {
        left_ = OutputLeft::earlierKept;
        throw std::system_error(error, std::generic_category(),
                                why + "; the complete output could not be kept beside it");
    }
    left_ = OutputLeft::keptAside;
    keptAs_ = folder_->pathOf(temporary_);
    throw std::runtime_error(why);
}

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

    // The name is looked at again: a file that took the free name meanwhile stays as it is, and
    // a file to replace must still pass what it passed when the job began.
    const Found now = detail::lookIn(*folder_, name_);
    const bool replace = now.exists();
    if (replace && !replaced_) keepAside(takenMeanwhile());
    if (replace) {
        std::string refused;
        try {
            checkedIn(*folder_, name_, rule_);
            // The file there now may be another (a number of a file just removed is soon
            // given again) or have changed: the new one gets its access as it is now, no more.
            if (now.stamp != *replaced_) {
                detail::carryAccessOver(file_, *folder_, name_, now);
            }
        } catch (const std::exception& refusal) {
            refused = refusal.what();
        }
        if (!refused.empty()) keepAside(refused + " (as the job ended)");
    }
    durable = durable || replace;
    const bool stopped = runWaiting(
        [this, durable] {
            if (durable) file_.flushData();
        },
        stopAsked);
    if (stopped || (stopAsked && stopAsked())) {
        abandon();
        return false;
    }
    const int error = takeName(replace);
    if (error == EEXIST && !replace) keepAside(takenMeanwhile());
    if (error == EBUSY && replace) {
        keepAside(quoteName(shownPath_) +
                  " is open in another program, which does not let it be replaced, and stays as "
                  "it is");
    }
    if (error != 0) detail::fail("put in place", shownPath_, error);
    settled_ = true;
    durable_ = durable;
    left_ = OutputLeft::complete;
    unregisterTemporary(registration_);
    if (file_.isOpen()) file_.close();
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
    // The stop rule: the partial file takes the name only while nothing else has it.
    int error = 0;
    if (unnamed_) {
        error = detail::nameTemporary(*folder_, file_, temporary_, name_, false, permissions_);
    } else {
        try {
            file_.close();
        } catch (...) {
            // What it holds is settled below all the same.
        }
        error = detail::renameIn(*folder_, temporary_, name_, false);
    }
    if (error == 0) {
        left_ = OutputLeft::partial;
    } else {
        if (!unnamed_) detail::removeIn(*folder_, temporary_);
        left_ = replaces_ || detail::lookIn(*folder_, name_).exists() ? OutputLeft::earlierKept
                                                                      : OutputLeft::nothing;
    }
    try {
        file_.close();  // an unnamed file that did not take the name goes with it
    } catch (...) {
        // Closing changes nothing of what is under the name.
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
    if (!unnamed_) detail::removeIn(*folder_, temporary_);
    unregisterTemporary(registration_);
    left_ = replaces_ ? OutputLeft::earlierKept : OutputLeft::nothing;
}

void removeTemporaryFiles() noexcept {
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (slotUsed[i].load()) detail::removeNow(slotPath[i]);
    }
}

void reportLeftoversTo(std::function<void(const Leftover&)> report) {
    const std::lock_guard lock(leftoversMutex);
    leftoverReport = std::move(report);
}

void reportLeftoversIn(const Folder& folder) noexcept {
    if (std::exchange(folder.leftoversLookedAt_, true)) return;
    try {
        {
            const std::lock_guard lock(leftoversMutex);
            if (!leftoverReport) return;
        }
        for (const std::filesystem::path& name : detail::namesIn(folder, detail::isPrivateName)) {
            const Found found = detail::lookIn(folder, name);
            if (found.kind != Kind::regular || detail::heldByAJob(folder, name)) continue;
            const Leftover leftover{folder.pathOf(name), found.stamp.size,
                                    detail::wallClockOf(found.stamp.modified)};
            // A file written within the last minute is most likely a running job's that no lock
            // tells of (one seen through another view of the folder, or one between its close
            // and its rename); a later job names it if it stays.
            if (std::chrono::system_clock::now() - leftover.modified < kLeftoverAge) continue;
            const std::lock_guard lock(leftoversMutex);
            if (leftoverReport) leftoverReport(leftover);
        }
    } catch (...) {
        // Telling of what others left is a courtesy: a job never fails for it.
    }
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
        if (!inFolder.exists()) refuseNamedTemporaryIn(*folder, name);
    }
}

void flushFileIn(const Folder& folder, const std::filesystem::path& name) {
    detail::syncFile(folder, name);
    detail::syncFolder(folder, name);
}

}  // namespace kavrel
