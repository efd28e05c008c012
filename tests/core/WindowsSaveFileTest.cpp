// What Windows does with names and attributes, against the rules of the save-file: a device is no
// output for a job that deletes, a short name or a second spelling loses no file, a replaced
// file keeps its attributes, a read-only one is not replaced, and a file held open elsewhere is
// said to be in use. An output's temporary file is the job's alone and goes with it; a source
// rewritten in place behind its write time is not deleted; a junction repointed while a job
// runs sends none of its files elsewhere.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <winioctl.h>

#include <cstring>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "cipher/FileJob.h"
#include "platform/File.h"
#include "support/ArchiveTesting.h"
#include "support/FileJobTesting.h"
#include "support/ReferenceArchive.h"
#include "support/ReferenceCipher.h"

namespace kavrel {
namespace {

using namespace testing_support;
using reference::bytesOf;

// The 8.3 name Windows (or wine) made for `path`, when it made one other than its own.
std::optional<std::filesystem::path> shortNameOf(const std::filesystem::path& path) {
    std::wstring name(MAX_PATH, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), name.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    name.resize(length);
    const std::filesystem::path shortName(name);
    if (shortName.filename() == path.filename()) return std::nullopt;
    return shortName;
}

// Opens `path` as an editor holds a file it shows: others may read it, not delete it.
HANDLE holdAsAnEditorDoes(const std::filesystem::path& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

TEST(WindowsSaveFile, ADeviceIsNoOutputForAJobThatDeletes) {
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    const char* devices[] = {"NUL", "sub\\NUL", "nul.txt", "NUL.kav", "aux.kav", "COM1", "nul:"};
    for (const char* device : devices) {
        SCOPED_TRACE(device);
        writeFile(dir / "s.txt", std::string("only copy"));
        const std::filesystem::path output = dir / device;
        EXPECT_THROW(FileJob(dir / "s.txt", output, {.deleteSource = true, .keyText = {}}),
                     OutputNotRegular);
        EXPECT_THROW(ArchiveWriter({{"s.txt", dir / "s.txt"}}, output, 6, true), OutputNotRegular);
        EXPECT_EQ(readFile(dir / "s.txt"), bytesOf("only copy"));
    }
    // Without a delete option the null device stays an output, as /dev/null is elsewhere.
    runFileJob(dir / "s.txt", dir / "NUL", "10");
    EXPECT_EQ(readFile(dir / "s.txt"), bytesOf("only copy"));
}

TEST(WindowsSaveFile, AShortNameInAnArchiveLosesNoFile) {
    TempDir dir;
    writeFile(dir / "longfilename.txt", std::string("probe"));
    const std::optional<std::filesystem::path> probe = shortNameOf(dir / "longfilename.txt");
    if (!probe) GTEST_SKIP() << "this file system makes no short names";
    const std::string shortName = utf8Name(probe->filename());
    std::filesystem::remove(dir / "longfilename.txt");

    // The archive holds the long name and then that file's short name: the second is not
    // written over the first, the job says so, and the archive is kept.
    writeFile(dir / "both.kva",
              reference::buildArchive({"longfilename.txt", shortName},
                                      {bytesOf("first"), bytesOf("second")}, "1101001"));
    std::filesystem::create_directory(dir / "out");
    RecordingObserver observer;
    {
        ArchiveReader reader(dir / "both.kva");
        reader.readNames(KeyStream("1101001"), observer);
        reader.extract(dir / "out", observer, {}, true);
        ASSERT_EQ(reader.foldedNames().size(), 1u);
        EXPECT_EQ(reader.foldedNames()[0].lost, shortName);
        EXPECT_THROW(reader.finish(true), JobError);
    }
    EXPECT_EQ(readFile(dir / "out" / "longfilename.txt"), bytesOf("first"));
    EXPECT_TRUE(std::filesystem::exists(dir / "both.kva"));

    // A file already in the folder is not replaced through its short name either.
    writeFile(dir / "alias.kva",
              reference::buildArchive({shortName}, {bytesOf("through the alias")}, "1101001"));
    {
        ArchiveReader reader(dir / "alias.kva");
        reader.readNames(KeyStream("1101001"), observer);
        reader.extract(dir / "out", observer);
        ASSERT_EQ(reader.foldedNames().size(), 1u);
        EXPECT_TRUE(reader.foldedNames()[0].wasThere);
        EXPECT_THROW(reader.finish(false), JobError);
    }
    EXPECT_EQ(readFile(dir / "out" / "longfilename.txt"), bytesOf("first"));
}

TEST(WindowsSaveFile, NamesEqualButForLetterCaseLoseNoFile) {
    // Windows folds letter case: "a" then "A" would be one file.
    TempDir dir;
    writeFile(dir / "aA.kva",
              reference::buildArchive({"a", "A"}, {bytesOf("lower"), bytesOf("upper")}, "1101001"));
    std::filesystem::create_directory(dir / "out");
    RecordingObserver observer;
    ArchiveReader reader(dir / "aA.kva");
    reader.readNames(KeyStream("1101001"), observer);
    reader.extract(dir / "out", observer, {}, true);
    ASSERT_EQ(reader.foldedNames().size(), 1u);
    const std::string message = messageOf([&] { reader.finish(true); });
    EXPECT_NE(message.find("the archive holds 'a' and 'A', which this folder keeps as one file"),
              std::string::npos)
        << message;
    EXPECT_EQ(readFile(dir / "out" / "a"), bytesOf("lower"));
    EXPECT_TRUE(std::filesystem::exists(dir / "aA.kva"));
}

TEST(WindowsSaveFile, OneFileListedTwiceIsDeletedOnce) {
    TempDir dir;
    writeFile(dir / "longfilename.txt", std::string("packed"));
    const std::optional<std::filesystem::path> shortName = shortNameOf(dir / "longfilename.txt");
    if (!shortName) GTEST_SKIP() << "this file system makes no short names";
    RecordingObserver observer;
    ArchiveWriter writer({{"longfilename.txt", dir / "longfilename.txt"},
                          {utf8Name(shortName->filename()), *shortName}},
                         dir / "a.kva", 12, true);
    writer.run(observer);
    EXPECT_EQ(messageOf([&] { writer.finish(true); }), "(no failure)");
    EXPECT_FALSE(std::filesystem::exists(dir / "longfilename.txt"));
    EXPECT_TRUE(privateFilesIn(dir.path()).empty());
}

TEST(WindowsSaveFile, DeletingPackedFilesIsAllOrNothing) {
    // The second file is open in another program: the first, already moved aside, goes back.
    TempDir dir;
    writeFile(dir / "f.txt", std::string("first"));
    writeFile(dir / "g.txt", std::string("second"));
    RecordingObserver observer;
    ArchiveWriter writer({{"f.txt", dir / "f.txt"}, {"g.txt", dir / "g.txt"}}, dir / "a.kva", 12,
                         true);
    writer.run(observer);
    const HANDLE editor = holdAsAnEditorDoes(dir / "g.txt");
    ASSERT_NE(editor, INVALID_HANDLE_VALUE);
    const std::string message = messageOf([&] { writer.finish(true); });
    CloseHandle(editor);
    EXPECT_NE(message.find("is open in another program; no file was deleted"), std::string::npos)
        << message;
    EXPECT_EQ(readFile(dir / "f.txt"), bytesOf("first"));
    EXPECT_EQ(readFile(dir / "g.txt"), bytesOf("second"));
    EXPECT_TRUE(std::filesystem::exists(dir / "a.kva"));
    EXPECT_TRUE(privateFilesIn(dir.path()).empty());
}

TEST(WindowsSaveFile, AReplacedFileKeepsItsAttributesAndAReadOnlyOneIsNotReplaced) {
    TempDir dir;
    writeFile(dir / "s.txt", std::string("new"));
    writeFile(dir / "diary.kav", std::string("old"));
    const DWORD hiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_TRUE(SetFileAttributesW((dir / "diary.kav").c_str(), hiddenSystem));
    runFileJob(dir / "s.txt", dir / "diary.kav", "10");
    EXPECT_EQ(GetFileAttributesW((dir / "diary.kav").c_str()) & hiddenSystem, hiddenSystem);
    EXPECT_NE(readFile(dir / "diary.kav"), bytesOf("old"));

    writeFile(dir / "kept.kav", std::string("read-only"));
    ASSERT_TRUE(SetFileAttributesW((dir / "kept.kav").c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string message =
        messageOf([&] { runFileJob(dir / "s.txt", dir / "kept.kav", "10"); });
    EXPECT_NE(message.find("kept.kav"), std::string::npos) << message;
    EXPECT_NE(message.find("Permission denied"), std::string::npos) << message;
    SetFileAttributesW((dir / "kept.kav").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(readFile(dir / "kept.kav"), bytesOf("read-only"));
}

TEST(WindowsSaveFile, ASourceOpenInAnotherProgramIsSaidToBeInUse) {
    TempDir dir;
    writeFile(dir / "s.txt", std::string("open in an editor"));
    RecordingObserver observer;
    FileJob job(dir / "s.txt", dir / "s.kav", {.deleteSource = true, .keyText = {}});
    job.run(KeyStream("10"), observer);
    const HANDLE editor = holdAsAnEditorDoes(dir / "s.txt");
    ASSERT_NE(editor, INVALID_HANDLE_VALUE);
    const std::string message = messageOf([&] { job.finish(true); });
    CloseHandle(editor);
    EXPECT_NE(message.find("is open in another program; it was not deleted"), std::string::npos)
        << message;
    EXPECT_TRUE(std::filesystem::exists(dir / "s.txt"));
}

// The one file in `folder` that a job keeps to itself now; empty when there is not exactly one.
std::filesystem::path privateFileIn(const std::filesystem::path& folder) {
    const std::vector<std::string> names = privateFilesIn(folder);
    return names.size() == 1 ? folder / namePath(names.front()) : std::filesystem::path();
}

TEST(WindowsSaveFile, AnOutputsTemporaryFileIsTheJobsAloneAndGoesWithIt) {
    TempDir dir;
    const Bytes data = randomBytes(3 * kJobBlockSize);
    writeFile(dir / "s.txt", data);
    writeFile(dir / "earlier.kav", std::string("kept"));
    for (const char* output : {"s.kav", "earlier.kav"}) {
        SCOPED_TRACE(output);
        // While the job writes, another program may neither delete, rename nor write the file
        // that stands in for its output.
        ActingObserver observer;
        std::filesystem::path partial;
        observer.act = [&] {
            partial = privateFileIn(dir.path());
            ASSERT_FALSE(partial.empty());
            EXPECT_FALSE(DeleteFileW(partial.c_str()));
            EXPECT_FALSE(MoveFileExW(partial.c_str(), (dir / "moved").c_str(), 0));
            const HANDLE writer =
                CreateFileW(partial.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
            EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
            if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        };
        {
            // Dropped before it is complete, over a file that had the name: that file stays,
            // and nothing of the job's is left.
            FileJob job(dir / "s.txt", dir / "earlier.kav");
            job.run(KeyStream("10"), observer);
        }
        EXPECT_FALSE(partial.empty());
        EXPECT_EQ(readFile(dir / "earlier.kav"), bytesOf("kept"));
        EXPECT_TRUE(privateFilesIn(dir.path()).empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "moved"));

        observer.act = nullptr;
        runFileJob(dir / "s.txt", dir / output, "10", observer);
        EXPECT_EQ(readFile(dir / output), reference::transformStream(data, "10"));
        EXPECT_TRUE(privateFilesIn(dir.path()).empty());
        writeFile(dir / "earlier.kav", std::string("kept"));
    }
}

TEST(WindowsSaveFile, AReadOnlySourcesOutputIsReadOnlyOnlyOnceItHasItsName) {
    // The output of a read-only source is read-only too, but only once it has a name: a job
    // stopped over a file that had the name leaves no read-only file of its own behind.
    struct Case {
        const char* what;
        bool nameTaken;
        int stopBeforeRead;  // -1: runs to its end
        OutputLeft left;
    };
    const Case cases[] = {
        {"complete", false, -1, OutputLeft::complete},
        {"stopped, the name free", false, 1, OutputLeft::partial},
        {"stopped, the name taken", true, 1, OutputLeft::earlierKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Bytes data = randomBytes(3 * kJobBlockSize);
        writeFile(dir / "s.kav", data);
        ASSERT_TRUE(SetFileAttributesW((dir / "s.kav").c_str(), FILE_ATTRIBUTE_READONLY));
        if (c.nameTaken) writeFile(dir / "s.txt", std::string("kept"));
        RecordingObserver observer;
        observer.stopBeforeRead = c.stopBeforeRead;
        OutputLeft left = OutputLeft::complete;
        try {
            runFileJob(dir / "s.kav", dir / "s.txt", "10", observer);
        } catch (const JobStopped& stop) {
            left = stop.left;
        }
        EXPECT_EQ(left, c.left);
        EXPECT_TRUE(privateFilesIn(dir.path()).empty());
        if (c.nameTaken) {
            EXPECT_EQ(readFile(dir / "s.txt"), bytesOf("kept"));
        } else {
            EXPECT_EQ(permissionsOf(dir / "s.txt"), 0444u);
            const Bytes written = readFile(dir / "s.txt");
            EXPECT_EQ(written, reference::transformStream(
                                   Bytes(data.begin(), data.begin() + written.size()), "10"));
            EXPECT_EQ(written.size() == data.size(), c.left == OutputLeft::complete);
        }
        for (const char* name : {"s.kav", "s.txt"}) {
            SetFileAttributesW((dir / name).c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }
}

TEST(WindowsSaveFile, AFileOpenInAnotherProgramIsSaidToBeSo) {
    // Held as an editor holds a file, at each point a job meets it: the job says so, and every
    // file stays as it was (an output complete by then is kept beside it).
    struct Case {
        const char* what;
        const char* held;  // the file the other program holds
        bool heldFromTheStart;
        std::function<void(const TempDir&)> job;  // throws
        const char* saying;
    };
    const std::string key = "1101";
    const Case cases[] = {
        {"an output to replace", "o.kav", true,
         [](const TempDir& dir) { runFileJob(dir / "s.txt", dir / "o.kav", "10"); },
         "cannot replace '"},
        {"a file to unpack over", "out\\f", true,
         [&](const TempDir& dir) {
             const UnpackResult result = unpackInto(dir / "a.kva", key, dir / "out");
             if (!result.done) throw std::runtime_error(result.error);
         },
         "; nothing was extracted"},
        {"a source", "s.txt", true,
         [](const TempDir& dir) { runFileJob(dir / "s.txt", dir / "new.kav", "10"); },
         "cannot open '"},
        {"an output to replace, held once the job has begun", "o.kav", false,
         [](const TempDir& dir) {
             ActingObserver observer;
             HANDLE editor = INVALID_HANDLE_VALUE;
             observer.act = [&] { editor = holdAsAnEditorDoes(dir / "o.kav"); };
             FileJob job(dir / "s.txt", dir / "o.kav");
             job.run(KeyStream("10"), observer);
             const std::string message = messageOf([&] { job.finish(false); });
             CloseHandle(editor);
             throw std::runtime_error(message);
         },
         "the complete output is kept as '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::filesystem::create_directory(dir / "out");
        writeFile(dir / "s.txt", randomBytes(3 * kJobBlockSize));
        writeFile(dir / "o.kav", std::string("earlier"));
        writeFile(dir / "out" / "f", std::string("earlier"));
        writeFile(dir / "a.kva", reference::buildArchive({"f"}, {bytesOf("unpacked")}, key));
        const HANDLE editor =
            c.heldFromTheStart
                ? (c.held == std::string("s.txt")
                       ? CreateFileW((dir / c.held).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, 0, nullptr)
                       : holdAsAnEditorDoes(dir / c.held))
                : INVALID_HANDLE_VALUE;
        const std::string message = messageOf([&] { c.job(dir); });
        if (editor != INVALID_HANDLE_VALUE) CloseHandle(editor);
        EXPECT_NE(message.find(c.saying), std::string::npos) << message;
        EXPECT_NE(message.find(utf8Name(dir / c.held) + "': it is open in another program"),
                  std::string::npos)
            << message;
        EXPECT_EQ(readFile(dir / "o.kav"), bytesOf("earlier"));
        EXPECT_EQ(readFile(dir / "out" / "f"), bytesOf("earlier"));
        EXPECT_FALSE(std::filesystem::exists(dir / "new.kav"));
        EXPECT_EQ(privateFilesIn(dir.path()).size(), c.heldFromTheStart ? 0u : 1u);
    }
}

// Writes `text` over the start of `path` in place and puts its last write time back, as a
// program that keeps a file's times does.
void rewriteBehindItsWriteTime(const std::filesystem::path& path, const std::string& text) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME written{};
    DWORD done = 0;
    EXPECT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
    EXPECT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr));
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
}

// Returns once a change made now gets a later change time than `path` has (file systems keep
// change times to a tick of a coarse clock), or fails when that never shows.
void untilTheChangeClockMovesPast(const std::filesystem::path& path) {
    FileStamp stamp;
    ASSERT_TRUE(stampOf(path, stamp));
    const std::filesystem::path probe = path.parent_path() / "clock probe";
    FileStamp now;
    for (int write = 0; write < 10000 && !(stampOf(probe, now) && now.changed > stamp.changed);
         ++write) {
        writeFile(probe, std::string("tick"));
    }
    EXPECT_GT(now.changed, stamp.changed) << "no change time moves on";
    std::filesystem::remove(probe);
}

TEST(WindowsSaveFile, ASourceRewrittenInPlaceBehindItsWriteTimeIsNotDeleted) {
    TempDir dir;
    writeFile(dir / "first", randomBytes(kJobBlockSize, 1));
    writeFile(dir / "second", randomBytes(kJobBlockSize, 2));
    untilTheChangeClockMovesPast(dir / "first");

    // Its size and its write time are what they were; its change time is not.
    FileStamp before, after;
    ASSERT_TRUE(stampOf(dir / "first", before));
    rewriteBehindItsWriteTime(dir / "first", "rewritten");
    ASSERT_TRUE(stampOf(dir / "first", after));
    EXPECT_EQ(after.identity, before.identity);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.modified, before.modified);
    EXPECT_NE(after.changed, before.changed);

    // Packed, then rewritten so while the next file is read: no file is deleted.
    untilTheChangeClockMovesPast(dir / "first");
    RecordingObserver observer;
    ArchiveWriter writer({{"first", dir / "first"}, {"second", dir / "second"}}, dir / "a.kva", 6,
                         true);
    writer.run(observer, [&](std::size_t file) {
        if (file == 1) rewriteBehindItsWriteTime(dir / "first", "changed again");
    });
    const std::string message = messageOf([&] { writer.finish(true); });
    EXPECT_NE(message.find("changed while it was read"), std::string::npos) << message;
    EXPECT_NE(message.find("no file was deleted"), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::exists(dir / "first"));
    EXPECT_TRUE(std::filesystem::exists(dir / "second"));
}

// Makes the empty folder `link` a junction to the folder `target`; false where junctions cannot
// be made (wine).
bool makeJunction(const std::filesystem::path& link, const std::filesystem::path& target) {
    const std::wstring shown = std::filesystem::absolute(target).native();
    const std::wstring substitute = L"\\??\\" + shown;
    // A mount point's reparse data: its tag and length, then where each of the two names starts
    // and how long it is, then the names, each ended by a null.
    const auto substituteBytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
    const auto shownBytes = static_cast<USHORT>(shown.size() * sizeof(wchar_t));
    const USHORT names[4] = {0, substituteBytes, static_cast<USHORT>(substituteBytes + 2),
                             shownBytes};
    const auto dataBytes = static_cast<USHORT>(sizeof names + substituteBytes + 2 + shownBytes + 2);
    std::vector<std::uint8_t> data(8 + dataBytes, 0);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(data.data(), &tag, 4);
    std::memcpy(data.data() + 4, &dataBytes, 2);
    std::memcpy(data.data() + 8, names, sizeof names);
    std::memcpy(data.data() + 8 + sizeof names, substitute.c_str(), substituteBytes);
    std::memcpy(data.data() + 8 + sizeof names + substituteBytes + 2, shown.c_str(), shownBytes);
    const HANDLE folder =
        CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    const bool made =
        DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, data.data(),
                        static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr) != 0;
    CloseHandle(folder);
    return made;
}

TEST(WindowsSaveFile, AJunctionRepointedWhileAJobRunsSendsNoFileElsewhere) {
    // The output's folder is reached through a junction, which another program points at another
    // folder while the job runs: every file still goes where the junction led when it began.
    TempDir dir;
    for (const char* folder : {"given", "elsewhere", "through"}) {
        std::filesystem::create_directory(dir / folder);
    }
    if (!makeJunction(dir / "through", dir / "given")) {
        GTEST_SKIP() << "no junction can be made here (wine makes none)";
    }
    const auto repoint = [&] {
        ASSERT_TRUE(RemoveDirectoryW((dir / "through").c_str()));
        std::filesystem::create_directory(dir / "through");
        ASSERT_TRUE(makeJunction(dir / "through", dir / "elsewhere"));
    };
    const Bytes data = randomBytes(3 * kJobBlockSize);
    writeFile(dir / "s.txt", data);
    writeFile(dir / "a.kva",
              reference::buildArchive({"f", "g"}, {data, bytesOf("second")}, "1101"));

    ActingObserver observer;
    observer.act = repoint;
    FileJob job(dir / "s.txt", dir / "through" / "s.kav");
    job.run(KeyStream("10"), observer);
    job.finish(false);

    ASSERT_TRUE(RemoveDirectoryW((dir / "through").c_str()));
    std::filesystem::create_directory(dir / "through");
    ASSERT_TRUE(makeJunction(dir / "through", dir / "given"));
    observer.act = repoint;
    ArchiveReader reader(dir / "a.kva");
    RecordingObserver names;
    reader.readNames(KeyStream("1101"), names);
    reader.extract(dir / "through", observer);
    reader.finish(false);

    EXPECT_EQ(readFile(dir / "given" / "s.kav"), reference::transformStream(data, "10"));
    EXPECT_EQ(readFile(dir / "given" / "f"), data);
    EXPECT_EQ(readFile(dir / "given" / "g"), bytesOf("second"));
    EXPECT_TRUE(filesIn(dir / "elsewhere").empty());
    RemoveDirectoryW((dir / "through").c_str());
}

TEST(WindowsSaveFile, AFailureNamesTheOutputNotItsTemporaryFile) {
    TempDir dir;
    writeFile(dir / "s.txt", std::string("source"));
    for (const char* name : {"a<b", "a|b", "a\"b"}) {
        SCOPED_TRACE(name);
        const std::string message = messageOf([&] { runFileJob(dir / "s.txt", dir / name, "10"); });
        EXPECT_NE(message.find("'" + utf8Name(dir / name) + "'"), std::string::npos) << message;
        EXPECT_EQ(message.find("kavrel-partial"), std::string::npos) << message;
    }
    EXPECT_TRUE(privateFilesIn(dir.path()).empty());
}

}  // namespace
}  // namespace kavrel
