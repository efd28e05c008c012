#include "cipher/SpeedTestRun.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "cipher/FileJob.h"
#include "cipher/KeyText.h"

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
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    std::string figure = text;
    if (const auto point = figure.find('.'); point != std::string::npos) {
        figure.replace(point, 1, decimalSeparator);
    }
    return figure;
}

SpeedTestRun::SpeedTestRun(const std::filesystem::path& testFile,
                           const std::filesystem::path& workFile)
    : start_(std::chrono::steady_clock::now()),
      testFile_(File::openForReading(testFile)),
      workPath_(workFile) {
    size_ = testFile_.size();
    try {
        workFile_ = File::createNew(workFile);
    } catch (const std::system_error& error) {
        if (error.code().value() != EEXIST) throw;
        throw JobError("a file named '" + workFile.string() +
                       "' is already there; the speed test does not overwrite a file it did not "
                       "create");
    }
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
