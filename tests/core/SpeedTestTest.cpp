#include <gtest/gtest.h>

#include "cipher/SpeedTestRun.h"
#include "support/SpeedTestFigureCases.h"
#include "support/TempDir.h"

namespace kavrel {
namespace {

using testing_support::randomBytes;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

TEST(SpeedTestFigures, SecondsAndMegabytesPerSecondAsShown) {
    for (const auto& c : testing_support::kSpeedTestFigureCases) {
        EXPECT_EQ(formatFigure(secondsPerMegabyte(c.milliseconds), "."), c.seconds)
            << c.milliseconds;
        EXPECT_EQ(formatFigure(megabytesPerSecond(c.milliseconds), "."), c.rate) << c.milliseconds;
    }
    // Every whole number of milliseconds gives exactly the whole hundredths below 1000 / t.
    for (int t = 1; t <= 200000; ++t) {
        ASSERT_EQ(megabytesPerSecond(t), static_cast<double>(100000 / t) / 100) << t;
    }
    EXPECT_EQ(formatFigure(12.418, ","), "12,418");
    EXPECT_EQ(formatFigure(123456789.5, ","), "123456789,5");  // no thousands separator
    EXPECT_THROW(megabytesPerSecond(0), JobError);
}

struct CountingObserver : JobObserver {
    bool stop = false;
    std::uint64_t reached = 0;
    bool stopRequested() override { return stop; }
    void progressed(std::uint64_t position, std::uint64_t) override { reached = position; }
};

TEST(SpeedTestRun, EncryptsTheTestFileThroughAWorkFileItErasesAfterwards) {
    TempDir dir;
    const auto data = randomBytes(300000);
    writeFile(dir / "SpeedTest", data);
    for (int run = 0; run < 2; ++run) {  // a second run starts over from the first byte
        CountingObserver observer;
        SpeedTestRun test(dir / "SpeedTest", dir / "Temp");
        test.run(observer);
        EXPECT_EQ(observer.reached, data.size());
        EXPECT_EQ(std::filesystem::file_size(dir / "Temp"), data.size());
        EXPECT_NE(readFile(dir / "Temp"), data);
        test.closeFiles();
        EXPECT_GT(test.elapsedMilliseconds(), 0);
        test.eraseWorkFile();
        EXPECT_FALSE(std::filesystem::exists(dir / "Temp"));
    }
    EXPECT_EQ(readFile(dir / "SpeedTest"), data);
}

TEST(SpeedTestRun, FailuresLeaveNoWorkFileOfTheirOwnAndNoForeignFileTouched) {
    TempDir dir;
    // No test file: nothing is created.
    EXPECT_THROW(SpeedTestRun(dir / "SpeedTest", dir / "Temp"), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(dir / "Temp"));

    writeFile(dir / "SpeedTest", randomBytes(5000));
    // Stop: the run's own work file goes with it.
    {
        CountingObserver observer;
        observer.stop = true;
        SpeedTestRun test(dir / "SpeedTest", dir / "Temp");
        EXPECT_THROW(test.run(observer), JobStopped);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "Temp"));

    // A "Temp" that the program did not write is never truncated or erased.
    writeFile(dir / "Temp", std::string("someone's notes"));
    EXPECT_THROW(SpeedTestRun(dir / "SpeedTest", dir / "Temp"), JobError);
    EXPECT_EQ(readFile(dir / "Temp"),
              testing_support::Bytes(
                  {'s', 'o', 'm', 'e', 'o', 'n', 'e', '\'', 's', ' ', 'n', 'o', 't', 'e', 's'}));
}

}  // namespace
}  // namespace kavrel
