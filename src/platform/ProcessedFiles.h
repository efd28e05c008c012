#pragma once

// Deleting the files a job has processed, once its output stands in for them.

#include <filesystem>
#include <vector>

#include "platform/FileStamp.h"

namespace kavrel {

// Refuses (std::runtime_error ending in `nothingDone`) a file that a job would read and then
// delete, before anything is read: one that is not a regular file on a disk (a pipe, a device, a
// file of /proc whose size says nothing of what it gives), and one the user may not delete (its
// folder takes no change from the user, the file or its folder is append-only or immutable, or it
// is someone else's in a sticky folder). A file that is not there passes: opening it will say so.
void checkDeletable(const std::filesystem::path& path, const char* nothingDone);

// Deletes the file at `path` only while the path still names the file `processed` and holds what
// it held then (same identity, size and times: it was not replaced, moved away or rewritten in
// place meanwhile, nor is it a link to it); otherwise keeps it and throws. The name and the file
// are tied together before it goes: the file is first renamed aside to a private name in its
// folder, and what was moved is checked again before it is deleted (or renamed back). Freeing
// the file's blocks is left to a background thread.
void removeProcessedFile(const std::filesystem::path& path, const FileStamp& processed);

// The same for several files, all or none: every one is checked first, then each is moved aside;
// only once all are aside are they deleted. When one cannot be moved (it changed, it is held, the
// system refuses), those already moved go back under their names and it throws with nothing
// deleted. A file reached by two of the paths is one file: removing one of its names is no change
// of it (hard links both go; a second spelling of one name, as a short name on Windows, goes with
// the first).
void removeProcessedFiles(const std::vector<std::filesystem::path>& paths,
                          const std::vector<FileStamp>& processed);

}  // namespace kavrel
