#pragma once

// The system calls under the rules of File.cpp, one set for each system (PosixFile.cpp,
// WindowsFile.cpp). Only platform/ includes this.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/FileStamp.h"

namespace kavrel {

class File;
class Folder;

// Makes a File of a descriptor (or handle) that platform/ opened, and hands it back.
struct FileAccess {
    static File make(int fd, std::filesystem::path path);
    static int descriptor(const File& file);
};

}  // namespace kavrel

namespace kavrel::detail {

// What a name is, its last part not followed.
struct Found {
    enum class Kind { missing, regular, link, folder, other };
    Kind kind = Kind::missing;
    FileStamp stamp;
    unsigned permissions = 0777;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    bool exists() const { return kind != Kind::missing; }
};

// The error of the last failed call, as an errno value.
int lastError();

// The path as messages show it (UTF-8).
std::string shown(const std::filesystem::path& path);

// Throws std::system_error: "cannot WHAT 'PATH'", with the reason.
[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error);

// Closes a File's descriptor. Returns 0, or the errno value of the failure.
int closeDescriptor(int fd);

// What the open file is: its kind (never a link), stamp and permission bits. Throws.
Found examineOpen(const File& file);

// Writes the start of `bytes`; returns how many bytes were written. Throws.
std::size_t writeSome(const File& file, std::span<const std::uint8_t> bytes);

// Cuts the regular file open on `file` to nothing, its position left where it was. Throws.
void cutToEmpty(const File& file);

// Opens the folder at `path` (never empty) for Folder::open, and returns its handle. Throws.
std::intptr_t openFolder(const std::filesystem::path& path);

// Closes a Folder's handle.
void closeFolder(std::intptr_t handle);

// Runs `work` on a thread of its own, left to finish by itself; here and now when no thread can
// be had.
void inBackground(const std::function<void()>& work);

// What `path` is, its last part followed or not; Kind::missing when nothing is there (or, when
// followed, a link to nothing).
Found look(const std::filesystem::path& path, bool followLinks);

// What `name` in `folder` is, its last part not followed; Kind::missing when nothing is there.
Found lookIn(const Folder& folder, const std::filesystem::path& name);

// Creates `name` in `folder` for writing, when nothing has that name (a link counts as one);
// nothing when something has (EEXIST); throws on any other failure. The new file is held for as
// long as it is open (an advisory lock; on Windows a locked byte far past its end), which tells
// heldByAJob that a job is writing it.
std::optional<File> createExclusiveIn(const Folder& folder, const std::filesystem::path& name,
                                      unsigned permissions);

// Creates a temporary file in `folder` for writing that goes by itself when the program ends
// before it is given a name (nameTemporary): on Linux a file with no name (O_TMPFILE), made with
// `permissions`; on Windows `name`, held so that no other program may delete or rename it and
// marked to be deleted when its handle is closed, writable until it has its name (a read-only
// file cannot be so marked). Nothing, with `unsupported` set, where the file system cannot have
// such a file (FUSE, network shares); nothing, with `unsupported` clear, when `name` is taken.
// Throws on any other failure.
std::optional<File> createTemporaryIn(const Folder& folder, const std::filesystem::path& name,
                                      unsigned permissions, bool& unsupported);

// Gives the temporary file `file` (from createTemporaryIn) the name `to` in `folder`: only while
// `to` is free, or replacing the file there when `replace` (on Linux the file first takes the free
// private name `temporary`, then replaces `to` by a rename; a file that the rename drops is freed
// in the background). `to` may be `temporary`, to keep the file under a private name. Once named,
// the file has `permissions` as far as the system keeps them (on Windows: read-only when no one
// may write). The file stays open. Returns 0, or the errno value of the failure (EEXIST when `to`
// is taken and not to be replaced); on a failure the file is still one that goes by itself.
int nameTemporary(const Folder& folder, File& file, const std::filesystem::path& temporary,
                  const std::filesystem::path& to, bool replace, unsigned permissions);

// Whether a job holds `name` in `folder` now (see createExclusiveIn and moveAside); a file
// system without locks, or another view of the folder, may not tell.
bool heldByAJob(const Folder& folder, const std::filesystem::path& name) noexcept;

// What a folder lets be done to the names in it beyond what its permissions say.
struct FolderLimits {
    bool appendOnly = false;  // names may be added, none renamed or removed (chattr +a)
    bool immutable = false;   // nothing may be added, renamed or removed (chattr +i)
};
FolderLimits folderLimits(const Folder& folder) noexcept;

// Why the user may not delete the file `found` under `name` in `folder`: 0 when nothing stands
// in the way; EACCES when the folder takes no change from the user; EPERM when the file or its
// folder is append-only or immutable, or the file is someone else's in a sticky folder.
int whyNotDeletable(const Folder& folder, const std::filesystem::path& name, const Found& found);

// Whether the file at `path` lives on a file system the kernel makes up as it is read (/proc,
// /sys): what it reports as its size is not what it gives.
bool onMadeUpFileSystem(const std::filesystem::path& path);

// Why the user may not put a new file under `name` in `folder`, where `found` is what the name
// holds now: 0 when nothing stands in the way; EACCES when an existing file may not be written
// (on Windows: it is read-only); kNoNewFiles when the folder takes no new file from the user;
// kForeignInStickyFolder when the file is someone else's in a folder that lets only a
// file's owner rename it away (the sticky bit, as /tmp has); kLockedFile when the file itself may
// be neither renamed over nor removed; kInUse when another program has the file open and does not
// let it be replaced meanwhile (Windows).
inline constexpr int kNoNewFiles = -1;
inline constexpr int kForeignInStickyFolder = -2;
inline constexpr int kLockedFile = -3;  // the file is append-only or immutable (chattr)
inline constexpr int kInUse = -4;
int whyNotReplaceable(const Folder& folder, const std::filesystem::path& name, const Found& found);

// Gives the new file `file` (just created in `folder`) what the file `found` under `name` had that
// decides who may use it: its group and its access control list and other extended attributes (on
// Windows: its attributes, such as hidden and system, and its security descriptor); run as root,
// also its owner. Where the system will not let a group or an access list be kept, the new file
// loses its group's access instead: it is narrowed, never widened. Throws when even that fails.
void carryAccessOver(File& file, const Folder& folder, const std::filesystem::path& name,
                     const Found& found);

// Asks the system to start writing back what it holds of the file (no waiting); a no-op where
// the system has no such call.
void startWriteback(const File& file);

// Renames `from` to `to` within `folder`: over a file there when `replace`, else failing with
// EEXIST when `to` is taken. A file that a replacing rename drops is freed in the background.
// Returns 0, or the errno value of the failure.
int renameIn(const Folder& folder, const std::filesystem::path& from,
             const std::filesystem::path& to, bool replace);

// Removes `name` from `folder` (its blocks freed in the background). Returns 0 or an errno value.
int removeIn(const Folder& folder, const std::filesystem::path& name);

// Flushes the folder's entries to stable storage, where the system asks for that. A folder that
// cannot be opened for that (one the user may write and search but not read) is flushed with
// its whole file system, reached through `name`, a file in it. Throws.
void syncFolder(const Folder& folder, const std::filesystem::path& name);

// Flushes the regular file `name` in `folder` to stable storage. Throws.
void syncFile(const Folder& folder, const std::filesystem::path& name);

// Opens an existing file that is not a regular one (a device, a pipe) for writing as it is.
File openAsItIs(const std::filesystem::path& path);

// A descriptor of the program's own, duplicated for writing through it under `path`.
File duplicateForWriting(int descriptor, const std::filesystem::path& path);

// Follows the symbolic links at the end of `path` by their text, whether or not the name they
// end at exists; empty when the links cannot be followed (a loop, a link of /proc that names
// no path).
std::filesystem::path linkEnd(const std::filesystem::path& path);

// A file on its way out: renamed aside to a private name in its folder and held open there, so
// that it can still go back under its name (and so that heldByAJob says so).
struct Departing {
    std::filesystem::path name;   // its name in the folder before
    std::filesystem::path aside;  // its private name now
    std::intptr_t handle = -1;  // a descriptor (-1 when none could be opened); on Windows a HANDLE
    bool readOnly = false;      // Windows: read-only before markDeparting cleared the attribute
};

// Moves `name` in `folder` aside to `aside`, only while it names the regular file `identity`:
// nothing, with the file left where it was, when `name` names another file or nothing. Throws
// std::system_error when the file cannot be moved (EBUSY on Windows when another program has it
// open without letting it be deleted).
std::optional<Departing> moveAside(const Folder& folder, const std::filesystem::path& name,
                                   const FileIdentity& identity,
                                   const std::filesystem::path& aside);

// Makes a departing file ready to go in a way that can still be undone: on Windows it is marked
// to be deleted when it is closed (a read-only one loses the attribute meanwhile); elsewhere
// nothing is needed. moveBack undoes it. Returns 0 or an errno value.
int markDeparting(const Folder& folder, Departing& departing) noexcept;

// Puts a departing file back under its name (only while that is free). Returns 0 or an errno
// value; the file is released either way, and stays whether or not it was marked.
int moveBack(const Folder& folder, Departing& departing) noexcept;

// Deletes a departing file (its blocks freed in the background). Returns 0 or an errno value.
int removeDeparting(const Folder& folder, Departing& departing) noexcept;

// The names in `folder` for which `wanted` says yes; nothing when the folder cannot be listed.
std::vector<std::filesystem::path> namesIn(
    const Folder& folder, const std::function<bool(const std::filesystem::path&)>& wanted);

// The name under which `folder` keeps what `name` leads to: `name` itself, or another where the
// folder knows one file by several names (on Windows, a short 8.3 name leads to the file's long
// name; letter case aside).
std::filesystem::path ownNameIn(const Folder& folder, const std::filesystem::path& name);

// A private name beside `name` that tells a person what the file is, should a crash leave it:
// ".report.txt.kavrel-partial-1a2b3c4d5e6f7a8b" (`purpose` "partial"). A long name is shortened so
// that the whole fits in kMaxFileNameBytes.
std::filesystem::path privateName(const std::filesystem::path& name, const char* purpose);

// Whether `name` is one that privateName() makes for an output's partial file or for a file on
// its way out ("partial" or "deleting").
bool isPrivateName(const std::filesystem::path& name);

// The time of day of a time in a FileStamp.
std::chrono::system_clock::time_point wallClockOf(std::int64_t stampTime);

// Removes the file at `path` with no more than a signal handler may call.
void removeNow(const std::filesystem::path::value_type* path) noexcept;

}  // namespace kavrel::detail
