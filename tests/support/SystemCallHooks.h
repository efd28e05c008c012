#pragma once

// Hooks into the system calls that put an output in place, for tests that must act at an exact
// moment of a job (while the output is flushed, right after it took its name) or make a call
// fail as a file system would. Linux only: SystemCallHooks.cpp defines fsync, fdatasync,
// renameat, renameat2, linkat, openat and read for the whole test program, each calling the
// system's own after its hook. Every hook is cleared by clear().

#include <atomic>
#include <functional>
#include <string>

namespace testing_support::hooks {

// Flushes of regular files (fsync and fdatasync on them) since clear().
extern std::atomic<int> fileFlushes;
// Flushes of folders since clear().
extern std::atomic<int> folderFlushes;
// Called inside each flush of a regular file, before the system's; may sleep to make it long.
extern std::function<void()> duringFileFlush;
// Called inside each flush of a folder, before the system's.
extern std::function<void()> duringFolderFlush;
// Called after a rename, or a link, that gave a file a name, with the new name's last part.
extern std::function<void(const std::string& to)> afterRename;
// Asked before a rename or a link (from, to: last parts; from is a /proc name for a file that has
// none yet); an errno value makes it fail so.
extern std::function<int(const std::string& from, const std::string& to)> failRename;
// A file system without no-replace renames, hard links and files with no name (some FUSE ones):
// renameat2 with RENAME_NOREPLACE fails with EINVAL, linkat with EPERM, openat with O_TMPFILE with
// EOPNOTSUPP.
extern bool plainRenamesOnly;
// Only files with no name missing (NFS, SMB): openat with O_TMPFILE fails with EOPNOTSUPP.
extern bool noUnnamedFiles;
// A file system that ends a read early (a FUSE view whose files give less than their size): a
// regular file opened for reading only gives at most this many bytes; -1: all of them.
extern long long readsEndAt;

void clear();

// Clears every hook when it goes out of scope.
struct Scope {
    Scope() { clear(); }
    ~Scope() { clear(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace testing_support::hooks
