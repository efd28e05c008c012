#pragma once

// The conditions every measured run of the benchmarks starts from, whether kavrel_measure runs a
// command or a screen benchmark clicks a start button: the same for the tool and its yardstick,
// so that neither pays for what the other did before it.
//
// On the development machine (a virtual machine whose host takes back memory that stays free for
// a few seconds), page cache made of memory that was free for long costs several times page
// cache made of memory that a file deleted just before gave back: dd writing 1 GiB into a new
// file took 3.3 to 4.4 s against 0.31 to 0.33 s, kavrel-cli encrypt with its flushes taken away
// 2.1 to 2.5 s against 0.9 to 1.0 s (cp, which copies inside the kernel, showed no such
// difference). A run that follows a large delete would win against one that does not. So right
// before every run, the benchmark writes a scratch file as large as the run's output and deletes
// it (levelling memory), and every run meets memory freed just before. The scratch file is
// written 16 MiB at a time: one written 1 MiB at a time levelled writes of 128 KiB and 1 MiB but
// not of 4 MiB (dd writing 1 GiB 4 MiB at a time: 1.6 to 2.1 s after it, against 0.24 to 0.31 s
// after a scratch file written 4 or 16 MiB at a time, which level the smaller writes as well).
// The host takes back memory as soon as it is reported free, though, levelled memory too, while
// the run goes on: the benchmark scripts hold freed memory back while they run (bench/common.sh).

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kavrel::bench {

struct RunConditions {
    // Files (or folders of files) that the run reads: read through again before it, so that the
    // run finds them in the page cache (the kernel here drops pages it has not seen used for a
    // while even with memory to spare).
    std::vector<std::filesystem::path> inputs;
    // Where the scratch file is written (on the file system of the outputs), and how large:
    // the run's output size; 0 levels nothing.
    std::filesystem::path scratch;
    std::uintmax_t levelBytes = 0;
};

// A file removed, or a folder emptied (the folder itself stays); nothing when it is not there.
void clearPath(const std::filesystem::path& path);

// Reads a file, or every file below a folder, through once; nothing when it is not there.
void readThrough(const std::filesystem::path& path);

// Writes `bytes` bytes into a new file `scratch` and deletes it, leaving no data on the disk:
// the file is deleted before the kernel writes it back.
void levelMemory(const std::filesystem::path& scratch, std::uintmax_t bytes);

// What comes right before a measured run, outside its timed span: the inputs read through;
// everything written before flushed to the disk, then a second to settle (a virtual disk that
// passes freed blocks on to its host goes on working for a while); then memory levelled, last,
// so that the run starts right after it.
void prepareRun(const RunConditions& conditions);

// The order of `count` commands in round `round` (from 0): the commands in their order,
// rotated by one place each round, so that every command runs in every place in turn.
std::vector<std::size_t> rotatedOrder(std::size_t count, int round);

}  // namespace kavrel::bench
