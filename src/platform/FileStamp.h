#pragma once

#include <cstdint>

namespace kavrel {

// Which file an open handle or a path refers to, whatever name reached it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file's state as a job found it, to tell afterwards whether it changed meanwhile: the same
// file rewritten in place keeps its identity but not its size or times.
struct FileStamp {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // last write, in nanoseconds (Windows: its own 100 ns units)
    std::int64_t changed = 0;   // last change of its content or status, in the same units
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

}  // namespace kavrel
