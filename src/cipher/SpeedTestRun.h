#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "cipher/Job.h"
#include "platform/File.h"

namespace kavrel {

// The speed test encrypts a prepared one-megabyte test file from the working folder into a work
// file there, with the file-encryption loop unchanged, and times the whole run.
inline constexpr char kSpeedTestFileName[] = "SpeedTest";
inline constexpr char kSpeedTestWorkFileName[] = "Temp";
inline constexpr std::int32_t kSpeedTestKeyLength = 6;

// The figures of a run that took `milliseconds` (a fraction of a millisecond counts, so a fast
// machine gets figures instead of a failure). Both count the test file as one megabyte.
// Seconds per megabyte: milliseconds / 1000.
double secondsPerMegabyte(double milliseconds);
// Megabytes per second: 1000 / milliseconds cut down to whole hundredths, never rounded up.
// Throws JobError when no time was measured.
double megabytesPerSecond(double milliseconds);

// A figure in general format with at most 15 significant digits and no thousands separator,
// with the given decimal separator: 12.418, 0.66, 100, 0.0005.
std::string formatFigure(double value, std::string_view decimalSeparator);

// One timed run. The steps are separate so that a screen can show its figures between them.
// Whatever happens, the work file that the run created does not outlive the run; a file of
// that name that the run did not create is never touched.
class SpeedTestRun {
public:
    // Starts the clock, opens the test file as a job opens its source, then creates the work
    // file, which must not exist yet.
    SpeedTestRun(const std::filesystem::path& testFile, const std::filesystem::path& workFile);
    ~SpeedTestRun();  // closes the files and erases the work file if still there
    SpeedTestRun(const SpeedTestRun&) = delete;
    SpeedTestRun& operator=(const SpeedTestRun&) = delete;

    std::uint64_t size() const { return size_; }

    // Draws a key text of kSpeedTestKeyLength and encrypts the test file into the work file.
    void run(JobObserver& observer);
    // Closes both files; the timed span ends after this.
    void closeFiles();
    // Milliseconds since the clock started, as a fraction.
    double elapsedMilliseconds() const;
    // Erases the work file (a failure throws; the destructor tries again quietly).
    void eraseWorkFile();

private:
    std::chrono::steady_clock::time_point start_;
    File testFile_;
    File workFile_;
    std::filesystem::path workPath_;
    bool workFileExists_ = false;
    std::uint64_t size_ = 0;
};

}  // namespace kavrel
