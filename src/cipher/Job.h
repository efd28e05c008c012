#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/Quoted.h"
#include "platform/SaveFile.h"

namespace kavrel {

// A job that cannot go on: a refusal, a file that cannot be used, a key that cannot work. When
// it ended with an output settled, `left` says what is under the output's name now (its message
// says it too).
class JobError : public std::runtime_error {
public:
    explicit JobError(const std::string& what, OutputLeft left = OutputLeft::open,
                      std::string output = {}, std::string keptAs = {})
        : std::runtime_error(what),
          left(left),
          output(std::move(output)),
          keptAs(std::move(keptAs)) {}
    OutputLeft left;
    std::string output;  // the output's path as the system spells it, when `left` is told
    std::string keptAs;  // where the complete output is, when `left` is keptAside
};

// The job ended because its observer asked it to stop, before its output took its name.
class JobStopped : public JobError {
public:
    JobStopped() : JobError("stopped") {}
    JobStopped(const std::string& what, OutputLeft left, std::string output)
        : JobError(what, left, std::move(output)) {}
};

// The job ran out of memory after its output was created: its message says so and what is under
// the output's name now.
class OutOfMemory : public JobError {
public:
    OutOfMemory(const std::string& what, OutputLeft left, std::string output)
        : JobError(what, left, std::move(output)) {}
};

// A job that is to delete what it read was given an output that keeps nothing (a device, a pipe,
// a socket): refused before anything is read. `output` names it; `standsInFor` says what is to be
// deleted ("the source, which is to be deleted").
class OutputNotRegular : public JobError {
public:
    explicit OutputNotRegular(const std::string& output, const std::string& standsInFor)
        : JobError(quoteName(output) +
                       " is not a regular file (a device, a pipe or a socket keeps nothing that "
                       "could stand in for " +
                       standsInFor + "); nothing was read or deleted",
                   OutputLeft::open, output) {}
};

// Rethrows the error in flight once `output` has been settled by the stop rule (abandon), its
// message completed with what is under the output's name now: a JobStopped stays one, a lack of
// memory becomes OutOfMemory, every other error a JobError. For a catch block.
[[noreturn]] void rethrowSettled(Output& output);

// What a job says of a file that ended before the size it had when the job began: a file system
// that gives less than it reports (some FUSE views), or a file cut while it was read. Nothing of
// such a job may stand in for the file.
std::string endedEarly(const std::filesystem::path& file, std::uint64_t read, std::uint64_t size);

// What is under `output`'s name after `left`, as a message says it: "the earlier 'o' was kept as
// it was", "'o' holds what was processed before the stop" ... (`keptAs`: where the complete
// output is when another file took its name).
std::string whatIsLeft(OutputLeft left, const std::string& output, bool stopped,
                       const std::string& keptAs = {});

// What a job tells the program that runs it, between the blocks of bytes it works on. This is
// where a window pumps its events and moves its progress bar, and where Stop is noticed.
class JobObserver {
public:
    virtual ~JobObserver() = default;
    // Asked before each block is read; true ends the job with JobStopped. The block in hand is
    // always finished and written first, so the output holds exactly what was processed.
    virtual bool stopRequested() { return false; }
    // After each block: the position just after the last byte read, and the size of what is read.
    virtual void progressed(std::uint64_t position, std::uint64_t size) {
        (void)position;
        (void)size;
    }
    // True for an observer that keeps a window answering: the blocks of a job whose writes wait
    // on the disk (transformFile) are then read, transformed and written on a thread of their
    // own, so that they do not hold the window's events up. The observer is still asked before
    // each block and told after it, on the thread that runs the job, and asked every 2 ms while
    // a block is done; a stop it asks for ends the job before the next block, as above.
    virtual bool worksBeside() const { return false; }
};

// Bytes a job reads and writes at a time: large enough that system calls cost little, small
// enough that a window running the job gets back to its events many times a second (a block
// takes well under a millisecond). Measured with memory levelled before every run
// (bench/block-size.sh -n 7, medians of the rounds' ratios to 128 KiB, 128 KiB against itself
// 0.96), blocks of 1 MiB took 0.84 times as long to encrypt 1 GiB into a new file (0.75 to 1.07)
// and 0.81 times as long to unpack it (0.72 to 0.99): 1.18 times cp's time against 1.36. An
// earlier run at a higher load saw no clear difference up to 4 MiB. Runs that do not level memory
// can make large writes look several times slower (bench/RunConditions.h).
inline constexpr std::size_t kJobBlockSize = 1024 * 1024;

// position × 100 ÷ size, rounded to the nearest whole number with ties going to the even one:
// 8 bytes give 12, 25, 38, 50, 62, 75, 88, 100; 200 bytes give 0, 1, 2 ...
int percentage(std::uint64_t position, std::uint64_t size);

}  // namespace kavrel
