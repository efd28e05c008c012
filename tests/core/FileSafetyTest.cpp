// What every job owes the files it touches, whichever engine runs it: an existing output is
// replaced by a new file (never written through), outputs are no more open to others than what
// they were made from, sources are only read, and a file is deleted only while its path still
// names the very file that was processed.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32
unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777u;
}

void setMode(const std::filesystem::path& path, unsigned mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Sets the umask for one test and puts the old one back.
class Umask {
public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }

private:
    mode_t saved_;
};
#endif

// Puts a different file at `path`, the way an editor saves: a new file renamed over the name.
void replaceByRename(const std::filesystem::path& path, const std::string& content) {
    writeFile(path.string() + ".new", content);
#ifdef _WIN32
    // Windows renames nothing over a file that is open; the file being read is moved away first.
    std::filesystem::rename(path, path.string() + ".old");
#endif
    std::filesystem::rename(path.string() + ".new", path);
}

TEST(FileSafety, AnExistingOutputIsReplacedNeverWrittenThrough) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    writeFile(dir / "plain", std::string("new content"));
    writeFile(dir / "elsewhere", std::string("must stay"));
    RecordingObserver observer;

    // A file job: the output name is a hard link to a file elsewhere.
    std::filesystem::create_hard_link(dir / "elsewhere", dir / "out");
    runFileJob(dir / "plain", dir / "out", "10", observer);
    EXPECT_EQ(readFile(dir / "out"), reference::cipher(bytesOf("new content"), "10"));

    // Packing: the archive name is another hard link to it.
    std::filesystem::create_hard_link(dir / "elsewhere", dir / "archive");
    ArchiveWriter writer({{"plain", dir / "plain"}}, dir / "archive", 6);
    writer.run(observer);
    writer.finish(false);

    // Unpacking: a hard link planted in the folder under the archived name.
    std::filesystem::create_hard_link(dir / "elsewhere", dir / "folder" / "plain");
    const UnpackResult unpacked = unpackInto(dir / "archive", writer.keyText(), dir / "folder");
    EXPECT_TRUE(unpacked.done) << unpacked.error;
    EXPECT_EQ(unpacked.files, (Files{{"plain", bytesOf("new content")}}));

    EXPECT_EQ(readFile(dir / "elsewhere"), bytesOf("must stay"));
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "elsewhere"), 1u);
}

TEST(FileSafety, OutputsAreNoMoreOpenThanWhatTheyWereMadeFrom) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no permission bits; its read-only attribute is tested apart";
#else
    const Umask mask(022);
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    RecordingObserver observer;
    struct Case {
        unsigned source, expected;
    };
    // The output replaces a 0666 file: no wider than the source, the replaced file and the umask.
    for (const Case c : {Case{0600, 0600}, Case{0640, 0640}, Case{0666, 0644}, Case{0750, 0640}}) {
        SCOPED_TRACE(c.source);
        writeFile(dir / "plain", std::string("private"));
        setMode(dir / "plain", c.source);
        writeFile(dir / "encrypted", std::string("an older, wider file"));
        setMode(dir / "encrypted", 0666);
        runFileJob(dir / "plain", dir / "encrypted", "10", observer);
        EXPECT_EQ(modeOf(dir / "encrypted"), c.expected);

        runFileJob(dir / "encrypted", dir / "decrypted", "10", observer);
        EXPECT_EQ(modeOf(dir / "decrypted"), c.expected);
        EXPECT_EQ(readFile(dir / "decrypted"), bytesOf("private"));
        std::filesystem::remove(dir / "decrypted");
    }

    // An archive takes the bits its files have in common; unpacked files take the archive's.
    writeFile(dir / "a", std::string("a"));
    writeFile(dir / "b", std::string("b"));
    setMode(dir / "a", 0640);
    setMode(dir / "b", 0604);
    ArchiveWriter writer({{"a", dir / "a"}, {"b", dir / "b"}}, dir / "archive", 6);
    writer.run(observer);
    writer.finish(false);
    EXPECT_EQ(modeOf(dir / "archive"), 0600u);
    writeFile(dir / "folder" / "a", std::string("an older, wider file"));
    setMode(dir / "folder" / "a", 0666);
    const UnpackResult unpacked = unpackInto(dir / "archive", writer.keyText(), dir / "folder");
    ASSERT_TRUE(unpacked.done) << unpacked.error;
    EXPECT_EQ(modeOf(dir / "folder" / "a"), 0600u);
    EXPECT_EQ(modeOf(dir / "folder" / "b"), 0600u);
#endif
}

TEST(FileSafety, SourcesAreOpenedForReadingOnly) {
    TempDir dir;
    const Bytes data = randomBytes(3000);
    writeFile(dir / "plain", data);
#ifdef _WIN32
    // A file with the read-only attribute; Windows has no named pipe in a folder.
    std::filesystem::permissions(dir / "plain", std::filesystem::perms::all,
                                 std::filesystem::perm_options::remove);
    runFileJob(dir / "plain", dir / "out", "110");
    EXPECT_EQ(readFile(dir / "out"), reference::cipher(data, "110"));
    for (const char* name : {"plain", "out"}) {
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
#else
    setMode(dir / "plain", 0444);
    setMode(dir.path(), 0777);
    // A read-only file, read by an unprivileged user (the superuser may write any file).
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        try {
            runFileJob(dir / "plain", dir / "out", "110");
            _exit(0);
        } catch (...) {
            _exit(1);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(dir / "out"), reference::cipher(data, "110"));

    // A pipe ends when its writer closes it: the job ends with it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(dir / "fifo", std::ios::binary) << "through a pipe"; });
    runFileJob(dir / "fifo", dir / "from-pipe", "110");
    writer.join();
    EXPECT_EQ(readFile(dir / "from-pipe"), reference::cipher(bytesOf("through a pipe"), "110"));
#endif
}

TEST(FileSafety, EmptyKeyIsRefusedBeforeAnExistingOutputIsTouched) {
    TempDir dir;
    writeFile(dir / "encrypted", std::string("abc"));
    writeFile(dir / "empty", Bytes{});
    writeFile(dir / "out", std::string("kept"));
    EXPECT_NE(messageOf([&] {
                  FileJob(dir / "encrypted", dir / "out", {.deleteSource = false, .keyText = ""});
              }).find("key text is empty"),
              std::string::npos);
    EXPECT_EQ(readFile(dir / "out"), bytesOf("kept"));

    // An empty source needs no key, as before.
    runFileJob(dir / "empty", dir / "out", "", {.deleteSource = false, .keyText = ""});
    EXPECT_TRUE(readFile(dir / "out").empty());
}

TEST(FileSafety, ASourceThatIsALinkIsRefusedWhenItIsToBeDeleted) {
    if (!symlinksWork()) GTEST_SKIP() << "symbolic links cannot be made here (wine)";
    TempDir dir;
    writeFile(dir / "plain", std::string("abc"));
    createSymlink(dir / "plain", dir / "link");
    EXPECT_NE(messageOf([&] {
                  FileJob(dir / "link", dir / "out", {.deleteSource = true, .keyText = {}});
              }).find("symbolic link"),
              std::string::npos);
    EXPECT_NE(messageOf([&] {
                  ArchiveWriter({{"link", dir / "link"}}, dir / "archive", 6, true);
              }).find("symbolic link"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    EXPECT_FALSE(std::filesystem::exists(dir / "archive"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(readFile(dir / "plain"), bytesOf("abc"));
}

// A file put in place of the one being processed (an editor saving by rename, a file moved in)
// is not the file that was processed: it is kept, and the job says so.
TEST(FileSafety, AFileReplacedDuringTheJobIsNotDeleted) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    writeFile(dir / "plain", std::string("processed"));
    writeFile(dir / "other", std::string("not processed"));
    ActingObserver observer;

    observer.act = [&] { replaceByRename(dir / "plain", "saved meanwhile"); };
    FileJob job(dir / "plain", dir / "out");
    job.run(KeyStream("10"), observer);
    EXPECT_NE(messageOf([&] { job.finish(true); }).find("no longer names the file"),
              std::string::npos);
    EXPECT_EQ(readFile(dir / "plain"), bytesOf("saved meanwhile"));

    writeFile(dir / "plain", std::string("processed"));
    observer.act = [&] { replaceByRename(dir / "plain", "saved meanwhile"); };
    ArchiveWriter writer({{"plain", dir / "plain"}, {"other", dir / "other"}}, dir / "archive", 6);
    writer.run(observer);
    EXPECT_NE(messageOf([&] { writer.finish(true); }).find("no longer names the file"),
              std::string::npos);
    EXPECT_EQ(readFile(dir / "plain"), bytesOf("saved meanwhile"));
    EXPECT_TRUE(std::filesystem::exists(dir / "other"));  // none goes when one cannot

    const Bytes archive = readFile(dir / "archive");
    ArchiveReader reader(dir / "archive");
    reader.readNames(KeyStream(writer.keyText()), observer);
    reader.extract(dir / "folder", observer);
    std::filesystem::rename(dir / "archive", dir / "moved");
    writeFile(dir / "archive", std::string("moved in meanwhile"));
    EXPECT_NE(messageOf([&] { reader.finish(true); }).find("no longer names the file"),
              std::string::npos);
    EXPECT_EQ(readFile(dir / "archive"), bytesOf("moved in meanwhile"));
    EXPECT_EQ(readFile(dir / "moved"), archive);
}

TEST(FileSafety, AnArchiveThatGivesBackNoFileIsNotDeleted) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    for (const std::uint8_t countByte : {0, 1}) {
        SCOPED_TRACE(int(countByte));
        // An ordinary encrypted file whose first byte happens to announce no file.
        writeFile(dir / "not-an-archive", Bytes{countByte, 0x41, 0x42, 0x43});
        RecordingObserver observer;
        ArchiveReader reader(dir / "not-an-archive");
        reader.readNames(KeyStream("1011"), observer);
        reader.extract(dir / "folder", observer);
        EXPECT_NE(messageOf([&] { reader.finish(true); }).find("not deleted"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(dir / "not-an-archive"));
    }
}

TEST(FileSafety, TwoFilesUnderOneStoredNameAreRefusedBeforeTheArchiveIsCreated) {
    TempDir dir;
    std::filesystem::create_directories(dir / "d1");
    std::filesystem::create_directories(dir / "d2");
    writeFile(dir / "d1" / "x", std::string("first"));
    writeFile(dir / "d2" / "x", std::string("second"));
    const std::vector<std::vector<ArchiveEntry>> lists = {
        {{"x", dir / "d1" / "x"}, {"x", dir / "d2" / "x"}},
        {{"x", dir / "d1" / "x"}, {"y", dir / "d2" / "x"}, {"x", dir / "d1" / "." / "x"}},
    };
    for (const auto& entries : lists) {
        const std::string message =
            messageOf([&] { ArchiveWriter(entries, dir / "archive", 6, true); });
        EXPECT_NE(message.find(entries.front().source.string()), std::string::npos) << message;
        EXPECT_NE(message.find(entries.back().source.string()), std::string::npos) << message;
        EXPECT_FALSE(std::filesystem::exists(dir / "archive"));
    }
    EXPECT_EQ(readFile(dir / "d1" / "x"), bytesOf("first"));
    EXPECT_EQ(readFile(dir / "d2" / "x"), bytesOf("second"));

    // An archive that already holds a name twice unpacks as it always did: the later one wins.
    const std::string key = "1101001";
    writeFile(dir / "old", reference::buildArchive({"x", "x"}, {bytesOf("1"), bytesOf("2")}, key));
    std::filesystem::create_directory(dir / "out");
    const UnpackResult unpacked = unpackInto(dir / "old", key, dir / "out");
    EXPECT_TRUE(unpacked.done) << unpacked.error;
    EXPECT_EQ(unpacked.files, (Files{{"x", bytesOf("2")}}));
}

TEST(FileSafety, NamesTooLongForAFolderAreRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const std::string key = "1101001";
    struct Case {
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        {std::string(255, 'n'), true},
        {std::string(256, 'n'), false},
        {std::string(128, '\xE9'), false},  // 128 letters of windows-1251, 256 bytes in UTF-8
        {std::string(127, '\xE9'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        const std::filesystem::path folder = dir / ("out" + std::to_string(&c - cases));
        std::filesystem::create_directory(folder);
        writeFile(dir / "archive",
                  reference::buildArchive({"first", c.name}, {bytesOf("1"), bytesOf("2")}, key));
        const UnpackResult unpacked = unpackInto(dir / "archive", key, folder);
        EXPECT_EQ(unpacked.done, c.accepted) << unpacked.error;
        EXPECT_EQ(unpacked.files.size(), c.accepted ? 2u : 0u);
    }
}

}  // namespace
}  // namespace kavrel
