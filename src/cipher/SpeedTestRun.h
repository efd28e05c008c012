#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/Job.h"
#include "platform/File.h"

namespace kavrel {

// The speed test encrypts a prepared one-megabyte test file into a work file, with the
// file-encryption loop unchanged, and times the whole run.
inline constexpr char kSpeedTestFileName[] = "SpeedTest";
inline constexpr char kSpeedTestWorkFileName[] = "Temp";
inline constexpr std::int32_t kSpeedTestKeyLength = 6;

// Where a run looks for its test file and puts its work file.
struct SpeedTestPlaces {
    // Looked at first for both files. Empty: the process's working folder, by bare names.
    std::filesystem::path workingFolder;
    // Where the test file is looked for next, in this order (the program's data folders).
    std::vector<std::filesystem::path> dataFolders;
    // The work file's place when the working folder cannot take a new file.
    std::filesystem::path temporaryFolder;

    // The places of this program: its working folder, the data folders of the installed program
    // (platform/ProgramFolders.h) and the user's temporary folder.
    static SpeedTestPlaces ofThisProgram();
};

// The test file that a run reads: "SpeedTest" in the working folder when anything of that name is
// there (also what cannot be read: the run then fails on it), else in the first data folder that
// holds one; when no folder does, the name in the working folder, so that the failure names it.
std::filesystem::path findSpeedTestFile(const SpeedTestPlaces& places);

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
    // The same with the test file that findSpeedTestFile() names and the work file "Temp" in the
    // working folder; when the working folder cannot take a new file (not writable, gone), the
    // work file is a new file of a name of its own in the temporary folder. A "Temp" that is
    // already in the working folder is refused all the same.
    explicit SpeedTestRun(const SpeedTestPlaces& places);
    ~SpeedTestRun();  // closes the files and erases the work file if still there
    SpeedTestRun(const SpeedTestRun&) = delete;
    SpeedTestRun& operator=(const SpeedTestRun&) = delete;

    std::uint64_t size() const { return size_; }
    const std::filesystem::path& testFilePath() const { return testFile_.path(); }
    const std::filesystem::path& workFilePath() const { return workPath_; }

    // Draws a key text of kSpeedTestKeyLength and encrypts the test file into the work file.
    void run(JobObserver& observer);
    // Closes both files; the timed span ends after this.
    void closeFiles();
    // Milliseconds since the clock started, as a fraction.
    double elapsedMilliseconds() const;
    // Erases the work file (a failure throws; the destructor tries again quietly).
    void eraseWorkFile();

private:
    // Starts the clock and opens the test file.
    explicit SpeedTestRun(const std::filesystem::path& testFile);
    // Creates the work file at `path`; a file already there is refused (JobError).
    void createWorkFile(const std::filesystem::path& path);

    std::chrono::steady_clock::time_point start_;
    File testFile_;
    File workFile_;
    std::filesystem::path workPath_;
    bool workFileExists_ = false;
    std::uint64_t size_ = 0;
};

}  // namespace kavrel
