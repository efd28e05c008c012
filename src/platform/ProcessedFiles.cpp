// The half of ProcessedFiles.h that both systems share: when a processed file may go, and how a
// set of them goes all or none. The system calls under it are FileSystem.h's, in
// PosixProcessedFiles.cpp and WindowsProcessedFiles.cpp.

#include "platform/ProcessedFiles.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Quoted.h"

namespace kavrel {
namespace {

using detail::Found;
using Kind = detail::Found::Kind;

[[noreturn]] void refuseToDelete(const std::filesystem::path& path, const std::string& why,
                                 const char* nothingDeleted = "it was not deleted") {
    throw std::runtime_error(quoteName(path) + " " + why + "; " + nothingDeleted);
}

constexpr char kNoLongerThatFile[] =
    "no longer names the file that was processed (it was replaced or moved while the job ran)";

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

void checkDeletable(const std::filesystem::path& path, const char* nothingDone) {
    const Found found = detail::look(path, true);
    if (!found.exists()) return;
    const auto refuse = [&](const std::string& why) { refuseToDelete(path, why, nothingDone); };
    if (found.kind != Kind::regular) {
        refuse(
            "is not a regular file (a pipe, a device or a folder), which could not be deleted "
            "as a file that was read whole");
    }
    if (detail::onMadeUpFileSystem(path)) {
        refuse(
            "is made up by the system as it is read (its size says nothing of what it gives), "
            "and cannot be deleted");
    }
    std::optional<Folder> folder;
    try {
        folder.emplace(Folder::open(path.parent_path()));
    } catch (const std::system_error&) {
        return;  // opening the file will say why
    }
    const Found named = detail::lookIn(*folder, path.filename());
    if (named.kind != Kind::regular) return;  // a link: refused as one where it matters
    const std::filesystem::path where = folder->path().empty() ? "." : folder->path();
    switch (detail::whyNotDeletable(*folder, path.filename(), named)) {
        case 0:
            return;
        case EACCES:
            refuse("cannot be deleted: its folder " + quoteName(where) +
                   " takes no change from you");
            break;
        case EROFS:
            refuse("cannot be deleted: it is on a read-only file system");
            break;
        default:
            refuse("cannot be deleted: it or its folder " + quoteName(where) +
                   " is append-only or immutable, or it is another user's in a folder that lets "
                   "only a file's owner delete it");
    }
}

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
                                          detail::privateName(name, "deleting"));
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

    // All are aside. Each is readied to go where that can still be undone (on Windows it is
    // marked to be deleted as it is closed); one that cannot be puts them all back.
    for (Moved& file : moved) {
        if (const int error = detail::markDeparting(*folders[file.index], file.departing)) {
            putBack();
            refuseToDelete(paths[file.index],
                           "cannot be deleted (" + std::generic_category().message(error) + ")",
                           nothingDeleted);
        }
    }

    // Now they go. Only a system that refuses now what it allowed a moment ago stops this
    // midway: that file and those after it go back, and the message says which went.
    std::string deleted;
    for (std::size_t k = 0; k < moved.size(); ++k) {
        const std::size_t index = moved[k].index;
        if (const int error = detail::removeDeparting(*folders[index], moved[k].departing)) {
            std::string kept;
            for (std::size_t rest = k; rest < moved.size(); ++rest) {
                detail::moveBack(*folders[moved[rest].index], moved[rest].departing);
                kept.append(kept.empty() ? "" : ", ").append(quoteName(paths[moved[rest].index]));
            }
            if (deleted.empty()) {
                refuseToDelete(paths[index],
                               "cannot be deleted (" + std::generic_category().message(error) + ")",
                               nothingDeleted);
            }
            throw std::runtime_error(quoteName(paths[index]) + " cannot be deleted (" +
                                     std::generic_category().message(error) +
                                     "); deleted: " + deleted + "; kept: " + kept);
        }
        deleted.append(deleted.empty() ? "" : ", ").append(quoteName(paths[index]));
    }
}

}  // namespace kavrel
