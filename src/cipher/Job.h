#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kavrel {

// A job that cannot go on: a refusal, a file that cannot be used, a key that cannot work.
class JobError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The job ended because its observer asked it to stop.
class JobStopped : public JobError {
public:
    JobStopped() : JobError("stopped; the output holds what was processed before the stop") {}
};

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
};

// Bytes a job reads and writes at a time: large enough that system calls cost little, small
// enough that a window running the job gets back to its events many times a second. Measured with
// memory levelled before every run (bench/block-size.sh, 7 rounds, medians of the rounds' ratios
// to 128 KiB), blocks of 1 MiB and 4 MiB made no clear difference: encrypting 1 GiB took 0.90 and
// 1.08 times as long (0.92 and 1.25 without its flushes), unpacking 0.79 and 0.73 times, where
// 128 KiB against itself came out at 0.91 (0.59 to 1.39). Runs that do not level memory can make
// large writes look several times slower (bench/RunConditions.h).
inline constexpr std::size_t kJobBlockSize = 128 * 1024;

// position × 100 ÷ size, rounded to the nearest whole number with ties going to the even one:
// 8 bytes give 12, 25, 38, 50, 62, 75, 88, 100; 200 bytes give 0, 1, 2 ...
int percentage(std::uint64_t position, std::uint64_t size);

}  // namespace kavrel
