#include "cipher/SpeedTestRun.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>
#include <system_error>

#include "cipher/FileJob.h"
#include "cipher/KeyText.h"
#include "platform/ProgramFolders.h"
#include "platform/Quoted.h"

namespace kavrel {

double secondsPerMegabyte(double milliseconds) { return milliseconds / 1000; }

double megabytesPerSecond(double milliseconds) {
    if (!(milliseconds > 0)) throw JobError("the run took no measurable time");
    // In extended precision the count of whole hundredths comes out exact for every whole
    // number of milliseconds; one division then gives the double nearest to that many hundredths.
    const auto hundredths = static_cast<double>(std::floor(100000.0L / milliseconds));
    return hundredths / 100;
}

std::string formatFigure(double value, std::string_view decimalSeparator) {
    // to_chars writes what printf's "%.15g" writes in the C locale, whatever the process's locale
    // (the window program's is the user's: its point would already be a comma in Russian).
    char text[64];
    const auto written =
        std::to_chars(std::begin(text), std::end(text), value, std::chars_format::general, 15);
    std::string figure(std::begin(text), written.ptr);
    if (const auto point = figure.find('.'); point != std::string::npos) {
        figure.replace(point, 1, decimalSeparator);
    }
    return figure;
}

SpeedTestPlaces SpeedTestPlaces::ofThisProgram() {
    return {.workingFolder = {},
            .dataFolders = programDataFolders(),
            .temporaryFolder = kavrel::temporaryFolder()};
}

std::filesystem::path findSpeedTestFile(const SpeedTestPlaces& places) {
    const std::filesystem::path inWorkingFolder = places.workingFolder / kSpeedTestFileName;
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::symlink_status(inWorkingFolder, ignored))) {
        return inWorkingFolder;
    }
    for (const std::filesystem::path& folder : places.dataFolders) {
        const std::filesystem::path candidate = folder / kSpeedTestFileName;
        if (std::filesystem::is_regular_file(candidate, ignored)) return candidate;
    }
    return inWorkingFolder;
}

SpeedTestRun::SpeedTestRun(const std::filesystem::path& testFile)
    : start_(std::chrono::steady_clock::now()), testFile_(File::openForReading(testFile)) {
    size_ = testFile_.size();
}

SpeedTestRun::SpeedTestRun(const std::filesystem::path& testFile,
                           const std::filesystem::path& workFile)
    : SpeedTestRun(testFile) {
    createWorkFile(workFile);
}

SpeedTestRun::SpeedTestRun(const SpeedTestPlaces& places)
    : SpeedTestRun(findSpeedTestFile(places)) {
    try {
        createWorkFile(places.workingFolder / kSpeedTestWorkFileName);
        return;
    } catch (const std::system_error&) {
        // The working folder takes no new file; a "Temp" already there was refused as JobError.
    }
    // In the shared temporary folder the work file gets a name nobody else uses.
    std::random_device entropy;
    for (int attempt = 1;; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, "kavrel-speedtest-%08x%08x", entropy(), entropy());
        try {
            createWorkFile(places.temporaryFolder / name);
            return;
        } catch (const JobError&) {
            if (attempt == 8) throw;
        }
    }
}

void SpeedTestRun::createWorkFile(const std::filesystem::path& path) {
    try {
        workFile_ = File::createNew(path);
    } catch (const std::system_error& error) {
        if (error.code().value() != EEXIST) throw;
        throw JobError("a file named " + quoteName(path) +
                       " is already there; the speed test does not overwrite a file it did not "
                       "create");
    }
    workPath_ = path;
    workFileExists_ = true;
}

SpeedTestRun::~SpeedTestRun() {
    if (!workFileExists_) return;
    workFile_ = File();  // closed before it is erased
    std::error_code ignored;
    std::filesystem::remove(workPath_, ignored);
}

void SpeedTestRun::run(JobObserver& observer) {
    const KeyStream key(drawUsableKeyText(kSpeedTestKeyLength));
    transformFile(testFile_, key, observer,
                  [this](std::span<const std::uint8_t> bytes) { workFile_.writeAll(bytes); });
}

void SpeedTestRun::closeFiles() {
    testFile_.close();
    workFile_.close();
}

double SpeedTestRun::elapsedMilliseconds() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
        .count();
}

void SpeedTestRun::eraseWorkFile() {
    removeFile(workPath_);
    workFileExists_ = false;
}

}  // namespace kavrel
