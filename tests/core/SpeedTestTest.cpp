#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "cipher/SpeedTestRun.h"
#include "kavrel_config.h"
#include "platform/ProgramFolders.h"
#include "support/SpeedTestFigureCases.h"
#include "support/TempDir.h"

namespace kavrel {
namespace {

using testing_support::Bytes;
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

namespace fs = std::filesystem;

// Where the test file is taken from, for a working folder "work" and the data folders "data1" and
// "data2", of which `holders` have a "SpeedTest" ("name/" for a folder of that name).
struct LookupCase {
    const char* holders;
    const char* chosen;
};

TEST(SpeedTestLookup, WorkingFolderFirstThenTheDataFoldersInTheirOrder) {
    const LookupCase cases[] = {
        {"work data1 data2", "work"},
        {"data1 data2", "data1"},
        {"data2", "data2"},
        {"work/ data1", "work"},  // what cannot be read there still counts: the run fails on it
        {"data1/ data2", "data2"},
        {"", "work"},  // nowhere: the working folder's, whose opening then fails and names it
    };
    for (const LookupCase& c : cases) {
        TempDir root;
        for (const char* folder : {"work", "data1", "data2"}) fs::create_directory(root / folder);
        std::istringstream holders(c.holders);
        for (std::string holder; holders >> holder;) {
            if (holder.ends_with('/')) {
                fs::create_directory(root / holder.substr(0, holder.size() - 1) / "SpeedTest");
            } else {
                writeFile(root / holder / "SpeedTest", std::string("data"));
            }
        }
        const SpeedTestPlaces places{.workingFolder = root / "work",
                                     .dataFolders = {root / "data1", root / "data2"},
                                     .temporaryFolder = root.path()};
        EXPECT_EQ(findSpeedTestFile(places), root / c.chosen / "SpeedTest") << c.holders;
    }
}

TEST(SpeedTestLookup, ThisProgramsDataFoldersFollowItsExecutable) {
    const fs::path program = executableFolder();
#ifdef _WIN32
    ASSERT_TRUE(fs::exists(program / "kavrel_core_tests.exe")) << program;
#else
    ASSERT_TRUE(fs::exists(program / "kavrel_core_tests")) << program;
#endif
    const SpeedTestPlaces places = SpeedTestPlaces::ofThisProgram();
    EXPECT_TRUE(places.workingFolder.empty());  // bare names: the working folder as it is now
    const std::vector<fs::path> expected = {
        (program / config::kDataFolderFromProgram).lexically_normal(),  // a moved install
        program.lexically_normal(),                                     // the build, Windows
        fs::path(config::kInstalledDataFolder)};                        // where it was installed
    EXPECT_EQ(places.dataFolders, expected);
    EXPECT_EQ(places.temporaryFolder, temporaryFolder());
}

bool canCreateIn(const fs::path& folder) {
    const fs::path probe = folder / "kavrel-probe";
    const int fd = ::open(probe.string().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.string().c_str());
    return true;
}

// A folder in which this process cannot create a file: one without write permission, or for a
// process that may write anywhere (root) the kernel's /sys; empty when there is none.
fs::path unwritableFolder(const TempDir& root) {
    const fs::path folder = root / "read-only";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    if (!canCreateIn(folder)) return folder;
    if (fs::is_directory("/sys") && !canCreateIn("/sys")) return "/sys";
    return {};
}

// A whole run from the places: which test file it reads and where its work file is.
struct PlacesCase {
    const char* name;
    bool testFileInWorkingFolder;
    enum { Writable, Gone, NotWritable } workingFolder;
    bool workFileInWorkingFolder;
};

TEST(SpeedTestRunPlaces, WorkFileInTheWorkingFolderElseInTheTemporaryFolder) {
    const PlacesCase cases[] = {
        {"test file and work file in the working folder", true, PlacesCase::Writable, true},
        {"test file from the data folder", false, PlacesCase::Writable, true},
        {"working folder gone", false, PlacesCase::Gone, false},
        {"working folder not writable", false, PlacesCase::NotWritable, false},
    };
    for (const PlacesCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        fs::create_directory(root / "data");
        fs::create_directory(root / "tmp");
        const Bytes data = randomBytes(70000);
        writeFile(root / "data" / "SpeedTest", data);
        SpeedTestPlaces places{.workingFolder = root / "work",
                               .dataFolders = {root / "data"},
                               .temporaryFolder = root / "tmp"};
        if (c.workingFolder == PlacesCase::Writable) fs::create_directory(places.workingFolder);
        if (c.workingFolder == PlacesCase::NotWritable) {
            places.workingFolder = unwritableFolder(root);
            ASSERT_FALSE(places.workingFolder.empty()) << "no folder here refuses new files";
        }
        if (c.testFileInWorkingFolder) writeFile(places.workingFolder / "SpeedTest", data);
        const fs::path expectedTestFile =
            (c.testFileInWorkingFolder ? places.workingFolder : root / "data") / "SpeedTest";

        CountingObserver observer;
        SpeedTestRun test(places);
        EXPECT_EQ(test.testFilePath(), expectedTestFile);
        const fs::path work = test.workFilePath();
        if (c.workFileInWorkingFolder) {
            EXPECT_EQ(work, places.workingFolder / "Temp");
        } else {
            EXPECT_EQ(work.parent_path(), root / "tmp");
            EXPECT_TRUE(work.filename().string().starts_with("kavrel-speedtest-")) << work;
        }
        test.run(observer);
        EXPECT_EQ(fs::file_size(work), data.size());
        test.closeFiles();
        test.eraseWorkFile();
        EXPECT_FALSE(fs::exists(work));
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
        EXPECT_EQ(readFile(expectedTestFile), data);
        std::error_code ignored;  // lets the folder go with the rest
        fs::permissions(root / "read-only", fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

TEST(SpeedTestRunPlaces, AForeignTempInTheWorkingFolderIsRefusedNotAvoided) {
    TempDir root;
    fs::create_directory(root / "tmp");
    writeFile(root / "SpeedTest", randomBytes(1000));
    writeFile(root / "Temp", std::string("mine"));
    const SpeedTestPlaces places{
        .workingFolder = root.path(), .dataFolders = {}, .temporaryFolder = root / "tmp"};
    EXPECT_THROW(SpeedTestRun{places}, JobError);
    EXPECT_EQ(readFile(root / "Temp"), Bytes({'m', 'i', 'n', 'e'}));
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

}  // namespace
}  // namespace kavrel
