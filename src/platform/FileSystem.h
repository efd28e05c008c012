#pragma once

// The system calls under the rules of File.cpp, one set for each system (PosixFile.cpp,
// WindowsFile.cpp). Only platform/ includes this.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/File.h"

namespace kavrel {

// Makes a File of a descriptor (or handle) that platform/ opened, and hands it back.
struct FileAccess {
    static File make(int fd, std::filesystem::path path) { return File(fd, std::move(path)); }
    static int descriptor(const File& file) { return file.fd_; }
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
// nothing when something has (EEXIST); throws on any other failure.
std::optional<File> createExclusiveIn(const Folder& folder, const std::filesystem::path& name,
                                      unsigned permissions);

// Gives a new file the owner and group of the file it replaces, where the program may and the
// system keeps them (as root on Linux); elsewhere does nothing.
void takeOwnerOf(File& file, const Found& replaced);

// Renames `from` to `to` within `folder`: over a file there when `replace`, else failing with
// EEXIST when `to` is taken. A file that a replacing rename drops is freed in the background.
// Returns 0, or the errno value of the failure.
int renameIn(const Folder& folder, const std::filesystem::path& from,
             const std::filesystem::path& to, bool replace);

// Removes `name` from `folder` (its blocks freed in the background). Returns 0 or an errno value.
int removeIn(const Folder& folder, const std::filesystem::path& name);

// Flushes the folder's entries to stable storage, where the system asks for that.
void syncFolder(const Folder& folder);

// Opens an existing file that is not a regular one (a device, a pipe) for writing as it is.
File openAsItIs(const std::filesystem::path& path);

// A descriptor of the program's own, duplicated for writing through it under `path`.
File duplicateForWriting(int descriptor, const std::filesystem::path& path);

// Follows the symbolic links at the end of `path` by their text, whether or not the name they
// end at exists; empty when the links cannot be followed (a loop, a link of /proc that names
// no path).
std::filesystem::path linkEnd(const std::filesystem::path& path);

// Takes `name` out of `folder` only while it names the file `identity`, by a move that ties
// the two together (on Linux: renamed aside to `aside`, checked, then removed or renamed back;
// on Windows: opened, checked on that handle, deleted through it). False, with the file left
// where it was, when `name` names another file or nothing.
bool removeIfStill(const Folder& folder, const std::filesystem::path& name,
                   const FileIdentity& identity, const std::filesystem::path& aside);

// Removes the file at `path` with no more than a signal handler may call.
void removeNow(const std::filesystem::path::value_type* path) noexcept;

}  // namespace kavrel::detail
