// A job that fails or is stopped never costs a file that was there before it: an output takes its
// name only once it is complete, a processed file is deleted only while it is the very file that
// was read and as it was, and unpacking writes into the folder it was given, whatever happens to
// that folder's name meanwhile.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "cipher/FileJob.h"
#include "support/ArchiveTesting.h"
#include "support/FileJobTesting.h"
#include "support/ReferenceArchive.h"

namespace kavrel {
namespace {

using namespace testing_support;
using reference::bytesOf;

const Bytes kYesterday = bytesOf("yesterday's only copy");

// A job that goes wrong after it has started writing: each leaves `dir / "out"` (a file there
// before it) exactly as it was, and nothing of its own in the folder.
struct FailingJob {
    const char* what;
    std::function<void(const std::filesystem::path& dir)> run;  // throws
};

TEST(NothingLost, AJobThatFailsOrIsStoppedKeepsTheFileThatHadItsOutputsName) {
    const Bytes large = randomBytes(3 * kJobBlockSize, 7);
    const FailingJob jobs[] = {
        {"a file job stopped",
         [&](const std::filesystem::path& dir) {
             writeFile(dir / "source", large);
             RecordingObserver observer;
             observer.stopBeforeRead = 1;
             FileJob job(dir / "source", dir / "out");
             job.run(KeyStream("1011"), observer);
         }},
        {"packing stopped",
         [&](const std::filesystem::path& dir) {
             writeFile(dir / "source", large);
             RecordingObserver observer;
             observer.stopBeforeRead = 1;
             ArchiveWriter writer({{"source", dir / "source"}}, dir / "out", 6);
             writer.run(observer);
         }},
        {"packing with a file mistyped",
         [&](const std::filesystem::path& dir) {
             writeFile(dir / "source", large);
             ArchiveWriter writer({{"source", dir / "source"}, {"tax2024.txt", dir / "tax2024.txt"}},
                                  dir / "out", 6);
         }},
        {"unpacking stopped inside the file",
         [&](const std::filesystem::path& dir) {
             writeFile(dir / "archive", reference::buildArchive({"out"}, {large}, "1011"));
             RecordingObserver observer;
             observer.stopBeforeRead = 2;
             ArchiveReader reader(dir / "archive");
             reader.readNames(KeyStream("1011"), observer);
             reader.extract(dir, observer);
         }},
        {"unpacking an archive cut short inside the file",
         [&](const std::filesystem::path& dir) {
             Bytes archive = reference::buildArchive({"out"}, {large}, "1011");
             archive.resize(archive.size() - 1000);
             writeFile(dir / "archive", archive);
             RecordingObserver observer;
             ArchiveReader reader(dir / "archive");
             reader.readNames(KeyStream("1011"), observer);
             reader.extract(dir, observer);
         }},
        {"unpacking an archive cut short inside its names",
         [&](const std::filesystem::path& dir) {
             Bytes archive = reference::buildArchive({"other", "out"}, {large, large}, "1011");
             archive.resize(1 + 5 + 5 + 2);  // the second name "ou"
             writeFile(dir / "archive", archive);
             RecordingObserver observer;
             ArchiveReader reader(dir / "archive");
             reader.readNames(KeyStream("1011"), observer);
             reader.extract(dir, observer);
         }},
    };
    for (const FailingJob& job : jobs) {
        SCOPED_TRACE(job.what);
        TempDir dir;
        writeFile(dir / "out", kYesterday);
        EXPECT_NE(messageOf([&] { job.run(dir.path()); }), "(no failure)");
        EXPECT_EQ(readFile(dir / "out"), kYesterday);
        EXPECT_TRUE(privateFilesIn(dir.path()).empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "other"));
    }
}

TEST(NothingLost, AFullDiskDuringAJobKeepsTheFileThatHadItsOutputsName) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a limit on the size of files written, which Windows does not have";
#else
    // A limit on the size of the files the process writes stands in for a disk that fills up.
    TempDir dir;
    writeFile(dir / "source", randomBytes(4 * kJobBlockSize, 3));
    writeFile(dir / "out", kYesterday);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kJobBlockSize, kJobBlockSize};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        try {
            runFileJob(dir / "source", dir / "out", "1011");
            _exit(0);
        } catch (const std::exception&) {
            _exit(1);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile(dir / "out"), kYesterday);
    EXPECT_TRUE(privateFilesIn(dir.path()).empty());
#endif
}

TEST(NothingLost, ASourceRewrittenInPlaceDuringTheJobIsNotDeleted) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets no other program write a source while a job reads it";
#endif
    // The same file (same identity), new content: what was read is not what is there now.
    TempDir dir;
    const Bytes old = randomBytes(3 * kJobBlockSize, 1);
    const auto rewrite = [&] {
        std::ofstream in(dir / "plain", std::ios::binary | std::ios::in | std::ios::out);
        in.seekp(0, std::ios::end);
        in << "written meanwhile";
    };
    ActingObserver observer;

    writeFile(dir / "plain", old);
    observer.act = rewrite;
    FileJob job(dir / "plain", dir / "out");
    job.run(KeyStream("10"), observer);
    EXPECT_NE(messageOf([&] { job.finish(true); }).find("changed while it was read"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "plain"));

    writeFile(dir / "plain", old);
    writeFile(dir / "other", std::string("other"));
    observer.act = rewrite;
    ArchiveWriter writer({{"plain", dir / "plain"}, {"other", dir / "other"}}, dir / "archive", 6);
    writer.run(observer);
    const std::string refusal = messageOf([&] { writer.finish(true); });
    EXPECT_NE(refusal.find("changed while it was read"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("no file was deleted"), std::string::npos) << refusal;
    EXPECT_TRUE(std::filesystem::exists(dir / "plain"));
    EXPECT_TRUE(std::filesystem::exists(dir / "other"));  // none goes when one cannot
}

// Moves `from` to `to` only while `to` is free, as a careful program does: the swaps below then
// never lose a file themselves.
bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
    return MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
#else
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
#endif
}

TEST(NothingLost, AProcessedFileIsDeletedOnlyWhileItsNameStillLeadsToIt) {
    // Another program keeps swapping the names of the processed file and another one. Whatever
    // the timing, the other file is never the one deleted: it is still there, under some name.
    if (underWine()) {
        GTEST_SKIP() << "wine cannot delete a file by its handle at once (it renames it aside and "
                        "deletes it on close), which renames from another thread disturb";
    }
    TempDir dir;
    RecordingObserver observer;
    for (int round = 0; round < 200; ++round) {
        writeFile(dir / "plain", std::string("processed"));
        writeFile(dir / "other", std::string("must stay"));
        FileJob job(dir / "plain", dir / "out");
        job.run(KeyStream("10"), observer);
        std::atomic<bool> swapping = true;
        std::thread swapper([&] {
            while (swapping) {
                moveWithoutReplacing(dir / "plain", dir / "swap");
                moveWithoutReplacing(dir / "other", dir / "plain");
                moveWithoutReplacing(dir / "swap", dir / "other");
            }
        });
        bool deleted = true;
        try {
            job.finish(true);
        } catch (const std::exception&) {
            deleted = false;  // refused at a bad moment: the file is kept, which is right too
        }
        swapping = false;
        swapper.join();
        int others = 0, processed = 0;
        for (const auto& [name, content] : filesIn(dir.path())) {
            others += content == bytesOf("must stay") ? 1 : 0;
            processed += content == bytesOf("processed") ? 1 : 0;
        }
        ASSERT_EQ(others, 1) << "round " << round;
        ASSERT_EQ(processed, deleted ? 0 : 1) << "round " << round;
        if (deleted) {
            ASSERT_TRUE(privateFilesIn(dir.path()).empty()) << "round " << round;
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            std::filesystem::remove(entry.path());
        }
    }
}

TEST(NothingLost, AnArchiveThatDidNotUnpackAsOneWholeIsNotDeleted) {
    TempDir dir;
    const std::string key = "1011";
    struct Case {
        const char* what;
        Bytes archive;
        std::string saying;
        bool repeated, trailing;
    };
    const Bytes one = reference::buildArchive({"a"}, {bytesOf("first")}, key);
    const Case cases[] = {
        {"one name twice",
         reference::buildArchive({"same", "same"}, {bytesOf("first"), bytesOf("second")}, key),
         "'same' twice", true, false},
        {"another archive appended", reference::join({one, reference::buildArchive(
                                                               {"b"}, {bytesOf("unseen")}, key)}),
         "bytes follow the last file", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        writeFile(dir / "archive", c.archive);
        RecordingObserver observer;
        ArchiveReader reader(dir / "archive");
        reader.readNames(KeyStream(key), observer);
        reader.extract(folder.path(), observer);
        EXPECT_EQ(reader.repeatedName().has_value(), c.repeated);
        EXPECT_EQ(reader.hasTrailingBytes(), c.trailing);
        EXPECT_NE(messageOf([&] { reader.finish(true); }).find(c.saying), std::string::npos);
        EXPECT_EQ(readFile(dir / "archive"), c.archive);
    }
}

TEST(NothingLost, UnpackingClosesEachFileOnceItIsComplete) {
#ifdef _WIN32
    GTEST_SKIP() << "counts the open descriptors in /proc/self/fd";
#else
    // Hundreds of files must not need hundreds of descriptors at once (a low limit on open files
    // would otherwise fail the job halfway, after replacing the files before).
    std::vector<std::string> names;
    std::vector<Bytes> contents;
    for (int i = 0; i < 200; ++i) {
        std::string number = std::to_string(i);
        names.push_back(std::string(1, 'f').append(number));
        contents.push_back(bytesOf(std::string("content ").append(number)));
    }
    // The count byte holds at most 254 files.
    TempDir dir;
    writeFile(dir / "archive", reference::buildArchive(names, contents, "110"));
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    struct Counting : RecordingObserver {
        std::function<long()> count;
        long most = 0;
        bool stopRequested() override {
            most = std::max(most, count());
            return false;
        }
    } observer;
    observer.count = openDescriptors;
    const long before = openDescriptors();
    std::filesystem::create_directory(dir / "out");
    ArchiveReader reader(dir / "archive");
    reader.readNames(KeyStream("110"), observer);
    reader.extract(dir / "out", observer);
    reader.finish(false);
    EXPECT_LT(observer.most - before, 10);
    EXPECT_EQ(filesIn(dir / "out").size(), 200u);
#endif
}

TEST(NothingLost, UnpackingWritesIntoTheFolderItWasGivenEvenWhenItsNameIsTakenAway) {
    // While the first file is extracted, the folder is moved aside and (where links can be made)
    // a link to another folder takes its name: every file still lands in the folder that was
    // given, and nothing outside it is written. Windows does not let the folder be moved at all.
    TempDir dir;
    std::filesystem::create_directory(dir / "ex");
    std::filesystem::create_directory(dir / "elsewhere");
    writeFile(dir / "elsewhere" / "victim.conf", std::string("must stay"));
    const std::string key = "1101";
    writeFile(dir / "archive",
              reference::buildArchive({"first", "victim.conf"},
                                      {randomBytes(3 * kJobBlockSize, 2), bytesOf("planted")}, key));
    ActingObserver observer;
    bool moved = false;
    observer.act = [&] {
        std::error_code refused;
        std::filesystem::rename(dir / "ex", dir / "ex.old", refused);
        moved = !refused;
        if (moved && symlinksWork()) createSymlink(dir / "elsewhere", dir / "ex");
    };
    ArchiveReader reader(dir / "archive");
    reader.readNames(KeyStream(key), observer);
    reader.extract(dir / "ex", observer);
    reader.finish(false);
    EXPECT_EQ(readFile(dir / "elsewhere" / "victim.conf"), bytesOf("must stay"));
    const std::filesystem::path given = moved ? dir / "ex.old" : dir / "ex";
    EXPECT_EQ(readFile(given / "victim.conf"), bytesOf("planted"));
    EXPECT_EQ(filesIn(given).size(), 2u);
#ifdef _WIN32
    EXPECT_FALSE(moved);
#else
    EXPECT_TRUE(moved);
#endif
}

TEST(NothingLost, AReplacingFileKeepsTheOwnerAndNeverWidensTheBitsOfTheFileItReplaces) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no permission bits or owners of this kind";
#else
    TempDir dir;
    const mode_t saved = ::umask(022);
    writeFile(dir / "plain", std::string("from a public file"));
    ASSERT_EQ(::chmod((dir / "plain").c_str(), 0644), 0);
    writeFile(dir / "private.txt", std::string("private"));
    ASSERT_EQ(::chmod((dir / "private.txt").c_str(), 0600), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((dir / "private.txt").c_str(), 12345, 23456), 0);
    }
    runFileJob(dir / "plain", dir / "private.txt", "10");
    ::umask(saved);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "private.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777u, 0600u);
    if (root) {
        EXPECT_EQ(info.st_uid, 12345u);
        EXPECT_EQ(info.st_gid, 23456u);
    }
#endif
}

}  // namespace
}  // namespace kavrel
