// How an output is put in place, seen at the system calls: flushed only where that protects
// something, a stop honoured until the name is taken, a replaced file's access carried over,
// what killed jobs left behind cleared (and nothing a running job holds), and deleting packed
// files all or nothing. Linux: the calls are watched and steered through SystemCallHooks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "cipher/FileJob.h"
#include "support/ArchiveTesting.h"
#include "support/FileJobTesting.h"
#include "support/ReferenceArchive.h"
#include "support/SystemCallHooks.h"

namespace kavrel {
namespace {

using namespace testing_support;

const Bytes kEarlier = reference::bytesOf("the earlier file, to be kept");

// An archive of three files, a, b and c, packed with the key text "1101001".
std::filesystem::path threeFileArchive(const TempDir& dir) {
    writeFile(dir / "a", randomBytes(1000, 1));
    writeFile(dir / "b", randomBytes(2000, 2));
    writeFile(dir / "c", randomBytes(3000, 3));
    writeFile(dir / "three.kva",
              reference::buildArchive(
                  {"a", "b", "c"}, {readFile(dir / "a"), readFile(dir / "b"), readFile(dir / "c")},
                  "1101001"));
    return dir / "three.kva";
}

// A job of each kind, run to its end with `stopAsked` while it puts its output in place.
struct JobKind {
    const char* what;
    // Prepares what the job reads; returns the output's name in `dir` (for unpacking: one of the
    // files it writes, into dir / "out").
    std::function<std::filesystem::path(const TempDir& dir)> prepare;
    std::function<void(const TempDir& dir, JobObserver& observer,
                       const std::function<bool()>& stopAsked, bool deleting)>
        run;
    // What the job reads and would delete.
    std::filesystem::path (*source)(const TempDir& dir);
};

const JobKind kJobKinds[] = {
    {"a file job",
     [](const TempDir& dir) {
         writeFile(dir / "source", randomBytes(3 * kJobBlockSize, 5));
         return dir / "output";
     },
     [](const TempDir& dir, JobObserver& observer, const std::function<bool()>& stopAsked,
        bool deleting) {
         FileJob job(dir / "source", dir / "output", {.deleteSource = deleting, .keyText = {}});
         job.run(KeyStream("1011"), observer);
         job.finish(deleting, stopAsked);
     },
     [](const TempDir& dir) { return dir / "source"; }},
    {"packing",
     [](const TempDir& dir) {
         writeFile(dir / "source", randomBytes(3 * kJobBlockSize, 5));
         return dir / "output";
     },
     [](const TempDir& dir, JobObserver& observer, const std::function<bool()>& stopAsked,
        bool deleting) {
         ArchiveWriter writer({{"source", dir / "source"}}, dir / "output", 12, deleting);
         writer.run(observer);
         writer.finish(deleting, stopAsked);
     },
     [](const TempDir& dir) { return dir / "source"; }},
    {"unpacking",
     [](const TempDir& dir) {
         const Bytes content = randomBytes(3 * kJobBlockSize, 5);
         writeFile(dir / "one.kva", reference::buildArchive({"big"}, {content}, "1101001"));
         std::filesystem::create_directory(dir / "out");
         return dir / "out" / "big";
     },
     [](const TempDir& dir, JobObserver& observer, const std::function<bool()>& stopAsked,
        bool deleting) {
         ArchiveReader reader(dir / "one.kva");
         reader.readNames(KeyStream("1101001"), observer);
         reader.extract(dir / "out", observer, stopAsked, deleting);
         reader.finish(deleting, stopAsked);
     },
     [](const TempDir& dir) { return dir / "one.kva"; }},
};

TEST(SaveFile, FlushesOnlyWhereItProtectsSomething) {
    // A new output whose sources all stay takes its name unflushed, as cp and tar leave theirs;
    // one that replaces a file, or whose job will delete what it read, is flushed with its
    // folder before the job goes on.
    for (const JobKind& kind : kJobKinds) {
        for (const bool replacing : {false, true}) {
            for (const bool deleting : {false, true}) {
                SCOPED_TRACE(std::string(kind.what) + (replacing ? ", replacing" : "") +
                             (deleting ? ", deleting" : ""));
                TempDir dir;
                const std::filesystem::path output = kind.prepare(dir);
                if (replacing) writeFile(output, kEarlier);
                hooks::Scope watching;
                RecordingObserver observer;
                kind.run(dir, observer, {}, deleting);
                EXPECT_NE(readFile(output), kEarlier);
                EXPECT_EQ(std::filesystem::exists(kind.source(dir)), !deleting);
                if (replacing || deleting) {
                    EXPECT_GE(hooks::fileFlushes, 1);
                    EXPECT_GE(hooks::folderFlushes, 1);
                } else {
                    EXPECT_EQ(hooks::fileFlushes, 0);
                    EXPECT_EQ(hooks::folderFlushes, 0);
                }
            }
        }
    }
}

TEST(SaveFile, UnpackingFlushesTheFilesItReplacesAndAllBeforeTheArchiveGoes) {
    struct Case {
        const char* what;
        std::vector<std::string> existing;  // files in the folder before
        bool durable;                       // told at the start that the archive will go
        bool deleting;                      // told so at the end
        int flushes;                        // of files
    };
    const Case cases[] = {
        {"into an empty folder", {}, false, false, 0},
        {"over two of its three files", {"a", "c"}, false, false, 2},
        {"with the archive to be deleted, known at the start", {}, true, true, 3},
        // The delete box ticked while the job ran: every file is flushed before the archive
        // goes.
        {"with the archive to be deleted, known only at the end", {}, false, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::filesystem::path archive = threeFileArchive(dir);
        std::filesystem::create_directory(dir / "out");
        for (const std::string& name : c.existing) writeFile(dir / "out" / name, kEarlier);
        hooks::Scope watching;
        RecordingObserver observer;
        ArchiveReader reader(archive);
        reader.readNames(KeyStream("1101001"), observer);
        reader.extract(dir / "out", observer, {}, c.durable);
        reader.finish(c.deleting);
        EXPECT_EQ(hooks::fileFlushes, c.flushes);
        EXPECT_EQ(filesIn(dir / "out").at("b"), readFile(dir / "b"));
        EXPECT_EQ(std::filesystem::exists(archive), !c.deleting);
    }
}

TEST(SaveFile, AStopIsHonouredUntilTheOutputTakesItsName) {
    // Every job replaces an earlier file and is to delete what it read: a stop before the
    // rename keeps the earlier file and the source; one after it keeps the source beside the
    // complete output.
    enum class Moment { work, flush, afterRename };
    for (const JobKind& kind : kJobKinds) {
        for (const Moment moment : {Moment::work, Moment::flush, Moment::afterRename}) {
            SCOPED_TRACE(std::string(kind.what) + (moment == Moment::work ? ", during the work"
                                                   : moment == Moment::flush
                                                       ? ", during the flush"
                                                       : ", after the rename"));
            TempDir dir;
            const std::filesystem::path output = kind.prepare(dir);
            writeFile(output, kEarlier);
            hooks::Scope watching;
            bool stop = false;
            RecordingObserver observer;
            if (moment == Moment::work) observer.stopBeforeRead = 1;
            if (moment == Moment::flush) hooks::duringFileFlush = [&] { stop = true; };
            if (moment == Moment::afterRename) {
                hooks::afterRename = [&](const std::string& to) {
                    if (to == output.filename().string()) stop = true;
                };
            }
            const auto stopAsked = [&] { return stop; };
            if (moment == Moment::afterRename) {
                // The output is complete under its name; what it was made from stays.
                try {
                    kind.run(dir, observer, stopAsked, true);
                    ADD_FAILURE() << "the job was not stopped";
                } catch (const JobStopped& stopped) {
                    EXPECT_NE(std::string(stopped.what()).find("not deleted"),
                              std::string::npos)
                        << stopped.what();
                }
                EXPECT_NE(readFile(output), kEarlier);
                EXPECT_TRUE(std::filesystem::exists(kind.source(dir)));
            } else {
                try {
                    kind.run(dir, observer, stopAsked, true);
                    ADD_FAILURE() << "the job was not stopped";
                } catch (const JobStopped& stopped) {
                    EXPECT_EQ(stopped.left, OutputLeft::earlierKept);
                    EXPECT_NE(std::string(stopped.what()).find("was kept as it was"),
                              std::string::npos)
                        << stopped.what();
                }
                EXPECT_EQ(readFile(output), kEarlier);
                EXPECT_TRUE(std::filesystem::exists(kind.source(dir)));
            }
            EXPECT_TRUE(privateFilesIn(output.parent_path()).empty());
        }
    }
}

TEST(SaveFile, AStopOnAFreeNameLeavesWhatWasProcessedAndSaysSo) {
    TempDir dir;
    writeFile(dir / "source", randomBytes(3 * kJobBlockSize, 5));
    RecordingObserver observer;
    observer.stopBeforeRead = 1;
    FileJob job(dir / "source", dir / "output");
    try {
        job.run(KeyStream("1011"), observer);
        FAIL() << "the job was not stopped";
    } catch (const JobStopped& stopped) {
        EXPECT_EQ(stopped.left, OutputLeft::partial);
        EXPECT_NE(std::string(stopped.what()).find("holds what was processed before the stop"),
                  std::string::npos);
    }
    EXPECT_EQ(std::filesystem::file_size(dir / "output"), kJobBlockSize);
}

TEST(SaveFile, AFailureNamesTheOutputNotItsTemporaryFile) {
    TempDir dir;
    writeFile(dir / "source", randomBytes(1000, 5));
    writeFile(dir / "output", kEarlier);
    hooks::Scope failing;
    hooks::failRename = [](const std::string&, const std::string& to) {
        return to == "output" ? EIO : 0;
    };
    const std::string message =
        messageOf([&] { runFileJob(dir / "source", dir / "output", "10"); });
    EXPECT_NE(message.find("'" + (dir / "output").string() + "'"), std::string::npos) << message;
    EXPECT_EQ(message.find("kavrel-partial"), std::string::npos) << message;
    EXPECT_NE(message.find("the earlier '" + (dir / "output").string() + "' was kept as it was"),
              std::string::npos)
        << message;
    EXPECT_EQ(readFile(dir / "output"), kEarlier);
}

// The access control list of a file, as the system keeps it, with one entry for `user`.
std::string accessList(unsigned user, unsigned userBits, unsigned groupBits) {
    struct Entry {
        std::uint16_t tag, bits;
        std::uint32_t id;
    };
    const Entry entries[] = {{0x01, 6, 0xFFFFFFFF},
                             {0x02, static_cast<std::uint16_t>(userBits), user},
                             {0x04, static_cast<std::uint16_t>(groupBits), 0xFFFFFFFF},
                             {0x10, static_cast<std::uint16_t>(groupBits | userBits), 0xFFFFFFFF},
                             {0x20, 0, 0xFFFFFFFF}};
    std::string list(4, '\0');
    list[0] = 2;  // version
    for (const Entry& entry : entries) {
        list.append(reinterpret_cast<const char*>(&entry.tag), 2);
        list.append(reinterpret_cast<const char*>(&entry.bits), 2);
        list.append(reinterpret_cast<const char*>(&entry.id), 4);
    }
    return list;
}

std::optional<std::string> attribute(const std::filesystem::path& path, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    if (size < 0) return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
}

TEST(SaveFile, AReplacedFilesAccessListAndAttributesGoToTheNewFile) {
    TempDir dir;
    writeFile(dir / "source", std::string("secret"));
    ::chmod((dir / "source").c_str(), 0644);
    writeFile(dir / "output", kEarlier);
    ::chmod((dir / "output").c_str(), 0640);
    // uid 1001 may not read the file, whatever its group says.
    const std::string list = accessList(1001, 0, 4);
    if (::setxattr((dir / "output").c_str(), "system.posix_acl_access", list.data(), list.size(),
                   0) != 0 ||
        ::setxattr((dir / "output").c_str(), "user.kavrel-test", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "this file system keeps no access lists or user attributes: "
                     << std::strerror(errno);
    }
    runFileJob(dir / "source", dir / "output", "10");
    EXPECT_EQ(attribute(dir / "output", "system.posix_acl_access"), list);
    EXPECT_EQ(attribute(dir / "output", "user.kavrel-test"), std::string("kept"));

    // A folder's default list would give a new file entries the replaced file did not have.
    const std::string lenient = accessList(1001, 6, 4);
    ASSERT_EQ(::setxattr(dir.path().c_str(), "system.posix_acl_default", lenient.data(),
                         lenient.size(), 0),
              0);
    writeFile(dir / "plain", kEarlier);  // made before: it has the list; this one has none
    ::removexattr((dir / "plain").c_str(), "system.posix_acl_access");
    runFileJob(dir / "source", dir / "plain", "10");
    EXPECT_EQ(attribute(dir / "plain", "system.posix_acl_access"), std::nullopt);
}

TEST(SaveFile, WhatKilledJobsLeftIsNamedNeverDeleted) {
    TempDir dir;
    writeFile(dir / "source", std::string("source"));
    const std::vector<std::string> stale = {".report.kavrel-partial-0123456789abcdef",
                                            ".plain.txt.kavrel-deleting-fedcba9876543210"};
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const std::string& name : stale) {
        writeFile(dir / name, std::string("left behind"));
        std::filesystem::last_write_time(dir / name, anHourAgo);
    }
    // Written a moment ago: most likely a running job's that no lock tells of.
    writeFile(dir / ".fresh.kavrel-partial-0123456789abcdef", std::string("being written"));
    // Looks alike, but is no name of ours.
    writeFile(dir / ".notes.kavrel-partial-zz", std::string("the user's"));
    // Another job's temporary file, held while that job runs.
    const std::string running = ".other.kavrel-partial-00000000000000aa";
    writeFile(dir / running, std::string("being written"));
    std::filesystem::last_write_time(dir / running, anHourAgo);
    const int held = ::open((dir / running).c_str(), O_WRONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    std::vector<std::pair<std::string, std::uint64_t>> reported;
    reportLeftoversTo([&](const Leftover& leftover) {
        reported.emplace_back(leftover.path.filename().string(), leftover.size);
    });
    runFileJob(dir / "source", dir / "output", "10");
    runFileJob(dir / "source", dir / "second", "10");  // a folder is looked at once per job
    reportLeftoversTo({});
    ::close(held);

    for (const std::string& name : stale) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(dir / ".notes.kavrel-partial-zz"));
    EXPECT_TRUE(std::filesystem::exists(dir / running));
    EXPECT_TRUE(std::filesystem::exists(dir / ".fresh.kavrel-partial-0123456789abcdef"));
    std::sort(reported.begin(), reported.end());
    const std::uint64_t size = std::string("left behind").size();
    EXPECT_EQ(reported,
              (std::vector<std::pair<std::string, std::uint64_t>>{
                  {stale[1], size}, {stale[1], size}, {stale[0], size}, {stale[0], size}}));
}

TEST(SaveFile, ANameTakenWhileTheJobRunsIsLeftAsItIsAndTheOutputKeptBeside) {
    // What happens to the output's name while the job runs (after its first block), and what the
    // name holds at the end.
    struct Case {
        const char* what;
        bool earlier;  // a file had the name when the job began
        std::function<void(const TempDir&)> meanwhile;
        bool done;                     // the output takes the name
        std::optional<unsigned> bits;  // the output's permission bits when it does
    };
    const Case cases[] = {
        {"a file appears under a free name",
         false,
         [](const TempDir& dir) { writeFile(dir / "output", std::string("the newcomer")); },
         false,
         {}},
        {"the file to replace becomes a link",
         true,
         [](const TempDir& dir) {
             std::filesystem::remove(dir / "output");
             std::filesystem::create_symlink("elsewhere", dir / "output");
         },
         false,
         {}},
        {"the file to replace becomes the source",
         true,
         [](const TempDir& dir) {
             std::filesystem::remove(dir / "output");
             std::filesystem::create_hard_link(dir / "source", dir / "output");
         },
         false,
         {}},
        {"another file of narrower access takes the place of the one to replace", true,
         [](const TempDir& dir) {
             std::filesystem::remove(dir / "output");
             writeFile(dir / "output", std::string("the newcomer"));
             ::chmod((dir / "output").c_str(), 0600);
         },
         true, 0600u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Bytes source = randomBytes(2 * kJobBlockSize, 3);
        writeFile(dir / "source", source);
        ::chmod((dir / "source").c_str(), 0644);
        if (c.earlier) writeFile(dir / "output", kEarlier);
        ActingObserver observer;
        observer.act = [&] { c.meanwhile(dir); };
        const std::string message =
            messageOf([&] { runFileJob(dir / "source", dir / "output", "10", observer); });
        const Bytes encrypted = reference::cipher(source, "10");
        if (c.done) {
            EXPECT_EQ(message, "(no failure)");
            EXPECT_EQ(readFile(dir / "output"), encrypted);
            EXPECT_EQ(
                std::filesystem::status(dir / "output").permissions() & std::filesystem::perms::all,
                static_cast<std::filesystem::perms>(*c.bits));
            EXPECT_TRUE(privateFilesIn(dir.path()).empty());
            continue;
        }
        // The file under the name stays as it is; the complete output is beside it, and the
        // message says where.
        EXPECT_EQ(readFile(dir / "source"), source);
        const std::vector<std::string> kept = privateFilesIn(dir.path());
        ASSERT_EQ(kept.size(), 1u) << message;
        EXPECT_EQ(readFile(dir / kept[0]), encrypted);
        EXPECT_NE(message.find("the complete output is kept as '" + (dir / kept[0]).string() + "'"),
                  std::string::npos)
            << message;
        if (!c.earlier) {
            EXPECT_EQ(readFile(dir / "output"), reference::bytesOf("the newcomer"));
        }
    }
}

TEST(SaveFile, ASourceThatEndsBeforeItsSizeFailsTheJobAndStays) {
    // A file system that gives 1 MiB of files that say they hold 3 MiB, as a FUSE view may: every
    // job fails saying how much it read, keeps what it read, and keeps an earlier output.
    const std::uint64_t size = 3 * kJobBlockSize;
    for (const JobKind& kind : kJobKinds) {
        SCOPED_TRACE(kind.what);
        TempDir dir;
        const std::filesystem::path output = kind.prepare(dir);
        writeFile(output, kEarlier);
        const std::uint64_t read = std::filesystem::file_size(kind.source(dir)) / 3;
        std::string message;
        {
            hooks::Scope cut;
            hooks::readsEndAt = static_cast<long long>(read);
            RecordingObserver observer;
            message = messageOf([&] { kind.run(dir, observer, {}, true); });
        }
        EXPECT_NE(
            message.find("ended after " + std::to_string(read) + " of its " +
                         std::to_string(std::filesystem::file_size(kind.source(dir))) + " bytes"),
            std::string::npos)
            << message;
        EXPECT_TRUE(std::filesystem::exists(kind.source(dir)));
        EXPECT_EQ(readFile(output), kEarlier);
        EXPECT_GE(std::filesystem::file_size(kind.source(dir)), size);
    }
}

TEST(SaveFile, TwoJobsInOneFolderLeaveEachOtherAlone) {
    TempDir dir;
    writeFile(dir / "first", randomBytes(2 * kJobBlockSize, 1));
    writeFile(dir / "second", randomBytes(1000, 2));
    // The first job has written one block when the second one runs to its end beside it.
    ActingObserver observer;
    observer.act = [&] { runFileJob(dir / "second", dir / "second.out", "10"); };
    runFileJob(dir / "first", dir / "first.out", "10", observer);
    EXPECT_EQ(std::filesystem::file_size(dir / "first.out"), 2 * kJobBlockSize);
    EXPECT_EQ(std::filesystem::file_size(dir / "second.out"), 1000u);
}

TEST(SaveFile, DeletingPackedFilesIsAllOrNothing) {
    struct Case {
        const char* what;
        bool linked;              // g is a second name of f
        const char* refusedName;  // the file whose move aside the system refuses, or none
    };
    const Case cases[] = {
        {"two names of one file both go", true, nullptr},
        {"one that cannot be moved keeps every one", false, "g"},
        {"nor when it comes first", false, "f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::filesystem::create_directory(dir / "elsewhere");
        writeFile(dir / "f", std::string("first"));
        if (c.linked) {
            std::filesystem::create_hard_link(dir / "f", dir / "elsewhere" / "g");
        } else {
            writeFile(dir / "elsewhere" / "g", std::string("second"));
        }
        writeFile(dir / "h", std::string("third"));
        RecordingObserver observer;
        ArchiveWriter writer({{"f", dir / "f"}, {"g", dir / "elsewhere" / "g"}, {"h", dir / "h"}},
                             dir / "a.kva", 12, true);
        writer.run(observer);
        hooks::Scope refusing;
        if (c.refusedName != nullptr) {
            hooks::failRename = [&](const std::string& from, const std::string& to) {
                return from == c.refusedName && to.find("kavrel-deleting") != std::string::npos
                           ? EPERM
                           : 0;
            };
        }
        const std::string message = messageOf([&] { writer.finish(true); });
        EXPECT_TRUE(std::filesystem::exists(dir / "a.kva"));
        if (c.refusedName == nullptr) {
            EXPECT_EQ(message, "(no failure)");
            EXPECT_FALSE(std::filesystem::exists(dir / "f"));
            EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere" / "g"));
            EXPECT_FALSE(std::filesystem::exists(dir / "h"));
        } else {
            EXPECT_NE(message.find("no file was deleted"), std::string::npos) << message;
            EXPECT_EQ(readFile(dir / "f"), reference::bytesOf("first"));
            EXPECT_EQ(readFile(dir / "elsewhere" / "g"), reference::bytesOf("second"));
            EXPECT_EQ(readFile(dir / "h"), reference::bytesOf("third"));
            EXPECT_TRUE(privateFilesIn(dir.path()).empty());
            EXPECT_TRUE(privateFilesIn(dir / "elsewhere").empty());
        }
    }
}

TEST(SaveFile, NamesTheFolderTakesForOneFileNeverReplaceEachOther) {
    // The folder makes "b" lead to the file extracted as "a" (as a folder that ignores letter
    // case makes "A" lead to "a"): "b" is not written over it, the job says so, and the archive
    // stays even when it was to be deleted.
    TempDir dir;
    const std::filesystem::path archive = threeFileArchive(dir);
    std::filesystem::create_directory(dir / "out");
    hooks::Scope folding;
    hooks::afterRename = [&](const std::string& to) {
        if (to == "a") std::filesystem::create_hard_link(dir / "out" / "a", dir / "out" / "b");
    };
    RecordingObserver observer;
    ArchiveReader reader(archive);
    reader.readNames(KeyStream("1101001"), observer);
    reader.extract(dir / "out", observer, {}, true);
    ASSERT_EQ(reader.foldedNames().size(), 1u);
    EXPECT_EQ(reader.foldedNames()[0].kept, "a");
    EXPECT_EQ(reader.foldedNames()[0].lost, "b");
    const std::string message = messageOf([&] { reader.finish(true); });
    EXPECT_NE(message.find("the archive holds 'a' and 'b', which this folder keeps as one file; "
                           "the folder holds only 'a'"),
              std::string::npos)
        << message;
    EXPECT_EQ(readFile(dir / "out" / "b"), readFile(dir / "a"));
    EXPECT_EQ(readFile(dir / "out" / "c"), readFile(dir / "c"));
    EXPECT_TRUE(std::filesystem::exists(archive));
}

TEST(SaveFile, WorksWhereTheFileSystemHasNeitherNoReplaceRenamesNorHardLinks) {
    // Some FUSE file systems: the check that a name is free is a look just before the rename.
    hooks::Scope plain;
    hooks::plainRenamesOnly = true;
    TempDir dir;
    writeFile(dir / "source", randomBytes(3 * kJobBlockSize, 5));
    {
        FileJob job(dir / "source", dir / "output", {.deleteSource = true, .keyText = {}});
        RecordingObserver observer;
        job.run(KeyStream("1011"), observer);
        job.finish(true);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "source"));
    EXPECT_EQ(std::filesystem::file_size(dir / "output"), 3 * kJobBlockSize);

    // A stopped job's partial output takes a free name, and keeps off a taken one.
    writeFile(dir / "source", randomBytes(3 * kJobBlockSize, 5));
    for (const bool taken : {false, true}) {
        std::filesystem::remove(dir / "output");
        if (taken) writeFile(dir / "output", kEarlier);
        RecordingObserver observer;
        observer.stopBeforeRead = 1;
        FileJob job(dir / "source", dir / "output");
        EXPECT_THROW(job.run(KeyStream("1011"), observer), JobStopped);
        if (taken) {
            EXPECT_EQ(readFile(dir / "output"), kEarlier);
        } else {
            EXPECT_EQ(std::filesystem::file_size(dir / "output"), kJobBlockSize);
        }
        EXPECT_TRUE(privateFilesIn(dir.path()).empty());
    }
}

}  // namespace
}  // namespace kavrel
