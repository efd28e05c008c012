// kavrel-cli and the save-file: a signal is a stop until the output has taken its name, and keeps
// what was read until it is deleted; an output the user may not write is refused before anything
// is read, another's access never widened; a delete option never follows output that went nowhere
// lasting; what killed jobs left behind is named, never deleted; jobs side by side in one folder
// all succeed. Linux: moments of a job are reached through a shim loaded into kavrel-cli,
// and another user is played with setpriv where the tests run as root.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/CliRunner.h"
#include "support/ReferenceArchive.h"
#include "support/TempDir.h"

namespace {

using namespace testing_support;

// Runs a shell command line in `folder`, with KAVREL standing for kavrel-cli and SHIM for the
// shim's environment (put it before "$KAVREL" to load the shim). The shell's exit status: 128 +
// the signal's number when a signal ended the program.
int shell(const std::filesystem::path& folder, const std::string& script) {
    const std::string line = "cd '" + folder.string() +
                             "' && KAVREL='" KAVREL_CLI "' && SHIM='LD_PRELOAD=" KAVREL_CLI_SHIM
                             " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0' && " +
                             script;
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string kEarlier = "the earlier output, to be kept";

// A job of each kind over an earlier output, with its delete option.
struct CliJob {
    const char* what;
    const char* prepare;  // shell lines that make what it reads
    const char* run;      // the command, after "$KAVREL"
    const char* output;   // the output it replaces
    const char* source;   // what it would delete
};

const CliJob kJobs[] = {
    {"encrypt", "head -c 1000000 /dev/urandom >s", "encrypt s o --delete-source", "o", "s"},
    {"pack", "head -c 1000000 /dev/urandom >s", "pack o s --delete-sources", "o", "s"},
    {"unpack",
     "head -c 1000000 /dev/urandom >big && \"$KAVREL\" pack a.kva big --key-length 12 >key "
     "&& mkdir out && mv big big.orig",
     "unpack a.kva out --delete-archive <key", "out/big", "a.kva"},
};

TEST(CliSaveFile, ASignalKeepsWhatWasReadUntilItIsDeleted) {
    for (const CliJob& job : kJobs) {
        for (const char* moment : {"write", "flush", "rename"}) {
            SCOPED_TRACE(std::string(job.what) + ", a signal at the " + moment);
            TempDir dir;
            ASSERT_EQ(shell(dir.path(), job.prepare), 0);
            writeFile(dir / job.output, kEarlier);
            const int status =
                shell(dir.path(), "env $SHIM KAVREL_SHIM_SIGNAL=" + std::to_string(SIGINT) +
                                      " KAVREL_SHIM_WHEN=" + moment + " \"$KAVREL\" " + job.run +
                                      " >out.key 2>err");
            const std::string said = slurp(dir / "err");
            if (std::string(moment) == "rename") {
                // The name was taken: the output is complete, and what it was made from stays.
                EXPECT_EQ(status, 128 + SIGINT) << said;
                EXPECT_NE(slurp(dir / job.output), kEarlier);
                EXPECT_TRUE(std::filesystem::exists(dir / job.source));
                EXPECT_NE(said.find("not deleted"), std::string::npos) << said;
            } else {
                EXPECT_EQ(status, 128 + SIGINT) << said;
                EXPECT_EQ(slurp(dir / job.output), kEarlier);
                EXPECT_TRUE(std::filesystem::exists(dir / job.source));
                EXPECT_NE(said.find("was kept as it was"), std::string::npos) << said;
            }
            EXPECT_TRUE(privateFilesIn(dir.path()).empty());
            EXPECT_TRUE(
                privateFilesIn(dir / std::filesystem::path(job.output).parent_path()).empty());
        }
    }
}

TEST(CliSaveFile, ADeleteOptionNeedsAnOutputThatKeepsWhatIsWritten) {
    TempDir dir;
    ASSERT_EQ(shell(dir.path(), "echo secret >s && \"$KAVREL\" encrypt s s.kav >key"), 0);
    // Each is refused before anything is read, saying why, and nothing is deleted.
    const struct {
        const char* what;
        const char* script;
    } cases[] = {
        {"a device", "\"$KAVREL\" encrypt s /dev/null --delete-source >key2 2>err"},
        {"a pipe", "\"$KAVREL\" decrypt s.kav /dev/stdout --delete-source <key 2>err | cat"},
        {"a named pipe",
         "mkfifo fifo && timeout 10 \"$KAVREL\" decrypt s.kav fifo --delete-source "
         "<key 2>err; rm -f fifo"},
        {"an archive into a device", "\"$KAVREL\" pack /dev/null s --delete-sources >key2 2>err"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shell(dir.path(), c.script);
        EXPECT_NE(slurp(dir / "err").find("not a regular file"), std::string::npos)
            << slurp(dir / "err");
        EXPECT_TRUE(std::filesystem::exists(dir / "s"));
        EXPECT_TRUE(std::filesystem::exists(dir / "s.kav"));
    }
}

TEST(CliSaveFile, WorksWhereTheFileSystemHasNeitherNoReplaceRenamesNorHardLinks) {
    TempDir dir;
    ASSERT_EQ(shell(dir.path(),
                    "echo secret >s && echo old >o && env $SHIM "
                    "KAVREL_SHIM_PLAIN_RENAMES=1 \"$KAVREL\" encrypt s o "
                    "--delete-source >key 2>err"),
              0)
        << slurp(dir / "err");
    EXPECT_FALSE(std::filesystem::exists(dir / "s"));
    EXPECT_EQ(shell(dir.path(), "\"$KAVREL\" decrypt o back <key && cmp back - <<EOF\nsecret\nEOF"),
              0);
    EXPECT_TRUE(privateFilesIn(dir.path()).empty());
}

TEST(CliSaveFile, WhatAKilledJobLeftBehindIsNamedInAWarningNeverDeleted) {
    TempDir dir;
    writeFile(dir / ".o.kavrel-partial-0123456789abcdef", std::string("decrypted bytes"));
    ASSERT_EQ(shell(dir.path(), "touch -d '2026-03-04 05:06' .o.kavrel-partial-0123456789abcdef"),
              0);
    writeFile(dir / "s", std::string("source"));
    ASSERT_EQ(shell(dir.path(), "\"$KAVREL\" encrypt s o >key 2>err"), 0);
    EXPECT_EQ(slurp(dir / ".o.kavrel-partial-0123456789abcdef"), "decrypted bytes");
    const std::string said = slurp(dir / "err");
    EXPECT_NE(said.find("warning: '.o.kavrel-partial-0123456789abcdef' (15 bytes, last written "
                        "2026-03-04 05:06)"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("it was not touched"), std::string::npos) << said;
}

TEST(CliSaveFile, ParallelJobsIntoOneFolderAllSucceed) {
    // Four loops of jobs into one folder at once, where the file system writes outputs with no
    // name, where it needs named temporary files, and where those are seen through another view
    // of the folder whose locks hold nothing: every output is there and right.
    const struct {
        const char* what;
        const char* environment;
    } views[] = {
        {"files with no name", ""},
        {"named temporary files", "KAVREL_SHIM_NAMED_ONLY=1"},
        {"named temporary files through another view",
         "KAVREL_SHIM_NAMED_ONLY=1 KAVREL_SHIM_NO_LOCKS=1"},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.what);
        TempDir dir;
        std::filesystem::create_directory(dir / "d");
        const std::string run = std::string("env $SHIM ") + view.environment + " \"$KAVREL\"";
        const std::string loops =
            "head -c 300000 /dev/urandom >s && \"$KAVREL\" pack a.kva s -q >akey && "
            "for loop in 1 2 3 4; do ( for i in $(seq 25); do " +
            run +
            " encrypt s d/$loop-$i.kav -q >d/$loop-$i.key 2>>err$loop || echo failed >>err$loop; "
            "mkdir u$loop-$i && " +
            run +
            " unpack a.kva u$loop-$i -q <akey 2>>err$loop || echo failed >>err$loop; "
            "done ) & done; wait";
        ASSERT_EQ(shell(dir.path(), loops), 0);
        for (int loop = 1; loop <= 4; ++loop) {
            EXPECT_EQ(slurp(dir / ("err" + std::to_string(loop))), "");
        }
        EXPECT_EQ(shell(dir.path(),
                        "for f in d/*.kav; do \"$KAVREL\" decrypt $f back <${f%.kav}.key && "
                        "cmp -s back s || exit 1; cmp -s ${f%.kav}.kav /dev/null && exit 1; "
                        "done; for u in u*; do cmp -s $u/s s || exit 1; done; "
                        "[ $(ls d/*.kav | wc -l) -eq 100 ] && [ $(ls -d u* | wc -l) -eq 100 ]"),
                  0);
        EXPECT_TRUE(privateFilesIn(dir / "d").empty());
    }
}

TEST(CliSaveFile, AFileNamedLikeALeftoverIsAFileLikeAnyOther) {
    // A partial output the user rescued (the only copy of an interrupted transfer), a file of
    // theirs, and an archive entry, each named as a job names its temporary files.
    TempDir dir;
    const std::string rescued = ".x.kav.kavrel-partial-0123456789abcdef";
    ASSERT_EQ(shell(dir.path(), "head -c 100000 /dev/urandom >x && \"$KAVREL\" encrypt x " +
                                    rescued + " >key && cp " + rescued +
                                    " copy && cp x .r.kavrel-partial-fedcba9876543210"),
              0);
    ASSERT_EQ(shell(dir.path(), "\"$KAVREL\" decrypt " + rescued + " back <key 2>err"), 0)
        << slurp(dir / "err");
    EXPECT_EQ(slurp(dir / "back"), slurp(dir / "x"));
    EXPECT_EQ(slurp(dir / rescued), slurp(dir / "copy"));
    ASSERT_EQ(shell(dir.path(),
                    "\"$KAVREL\" pack a.kva .r.kavrel-partial-fedcba9876543210 x "
                    ">akey 2>err && mkdir out && \"$KAVREL\" unpack a.kva out <akey "
                    "2>>err && \"$KAVREL\" encrypt x out/y.kav >/dev/null 2>>err"),
              0)
        << slurp(dir / "err");
    EXPECT_EQ(slurp(dir / "out" / ".r.kavrel-partial-fedcba9876543210"), slurp(dir / "x"));
    EXPECT_EQ(slurp(dir / ".r.kavrel-partial-fedcba9876543210"), slurp(dir / "x"));
}

TEST(CliSaveFile, ADeleteOptionIsRefusedBeforeAnythingIsReadWhereTheFileCouldNotGo) {
    // Each is refused before a key is drawn or asked for, and nothing is written or deleted.
    const struct {
        const char* what;
        const char* command;  // after "$KAVREL"
        const char* saying;
    } cases[] = {
        {"a named pipe", "encrypt fifo o -d", "not a regular file"},
        {"a file of /proc", "encrypt /proc/self/status o -d", "made up by the system"},
        {"a device", "pack o /dev/zero -d", "not a regular file"},
        {"an encrypted file in an append-only folder", "decrypt ro/s.kav o -d <key",
         "cannot be deleted"},
        {"an archive in an append-only folder", "unpack ro/a.kva u -d <akey", "cannot be deleted"},
    };
    TempDir dir;
    if (::geteuid() != 0 || shell(dir.path(), "mkdir t && chattr +a t && chattr -a t") != 0) {
        GTEST_SKIP() << "append-only folders need root and a file system that keeps the flag";
    }
    ASSERT_EQ(shell(dir.path(),
                    "mkfifo fifo && mkdir ro u && echo secret >s && \"$KAVREL\" encrypt s "
                    "ro/s.kav >key && \"$KAVREL\" pack ro/a.kva s >akey && chattr +a ro"),
              0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A pipe nobody writes would hold a job that read it: the command is given a time limit.
        const int status = shell(
            dir.path(), std::string("timeout 10 \"$KAVREL\" ") + c.command + " >printed 2>err");
        EXPECT_EQ(status, 1) << slurp(dir / "err");
        EXPECT_NE(slurp(dir / "err").find(c.saying), std::string::npos) << slurp(dir / "err");
        EXPECT_EQ(slurp(dir / "printed"), "");
        EXPECT_FALSE(std::filesystem::exists(dir / "o"));
        EXPECT_TRUE(std::filesystem::is_empty(dir / "u"));
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "ro" / "s.kav"));
    EXPECT_TRUE(std::filesystem::exists(dir / "ro" / "a.kva"));
    shell(dir.path(), "chattr -a ro");
}

TEST(CliSaveFile, AppendOnlyAndImmutableFoldersTakeOnlyWhatCanTakeItsName) {
    // An append-only folder takes a new file but lets none be renamed or removed: a new output
    // written with no name takes its name there; one that would replace a file, or that would
    // need a named temporary file, is refused before a key is drawn, as is any output in an
    // immutable folder, and the message names the output.
    TempDir dir;
    if (::geteuid() != 0 || shell(dir.path(), "mkdir t && chattr +a t && chattr -a t") != 0) {
        GTEST_SKIP() << "append-only folders need root and a file system that keeps the flag";
    }
    const struct {
        const char* what;
        const char* command;  // after "env $SHIM", in a folder whose "a" is append-only and
                              // "i" immutable, each holding a file "old"
        int status;
        const char* saying;
    } cases[] = {
        {"a new output in an append-only folder", "\"$KAVREL\" encrypt s a/new", 0, ""},
        {"a file replaced in an append-only folder", "\"$KAVREL\" encrypt s a/old", 1,
         "cannot replace 'a/old': its folder 'a' is append-only"},
        {"a new output in an append-only folder that takes no file without a name",
         "KAVREL_SHIM_NAMED_ONLY=1 \"$KAVREL\" encrypt s a/other", 1,
         "cannot create 'a/other': its folder 'a' is append-only"},
        {"a new output in an immutable folder", "\"$KAVREL\" encrypt s i/new", 1,
         "cannot create 'i/new': its folder 'i' is immutable"},
        {"an archive in an immutable folder", "\"$KAVREL\" pack i/new.kva s", 1,
         "cannot create 'i/new.kva': its folder 'i' is immutable"},
    };
    ASSERT_EQ(shell(dir.path(),
                    "echo secret >s && mkdir a i && echo old >a/old && echo old "
                    ">i/old && chattr +a a && chattr +i i"),
              0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int status =
            shell(dir.path(), std::string("env $SHIM ") + c.command + " >printed 2>err");
        EXPECT_EQ(status, c.status) << slurp(dir / "err");
        EXPECT_NE(slurp(dir / "err").find(c.saying), std::string::npos) << slurp(dir / "err");
        if (c.status != 0) {
            EXPECT_EQ(slurp(dir / "printed"), "");
        }
        EXPECT_EQ(slurp(dir / "a" / "old"), "old\n");
        EXPECT_TRUE(privateFilesIn(dir / "a").empty());
    }
    EXPECT_EQ(shell(dir.path(), "\"$KAVREL\" decrypt a/new back <printed_new 2>/dev/null; true"),
              0);
    shell(dir.path(), "chattr -a a && chattr -i i");
    EXPECT_EQ(std::filesystem::directory_iterator(dir / "i")->path().filename(), "old");
}

TEST(CliSaveFile, NamesWithControlCharactersCannotDriveTheTerminal) {
    // A name that would retitle the terminal, blank the line or forge a second message is
    // printed in the shell's quoted form, which a shell reads back as the very name.
    TempDir dir;
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"\x1b]2;owned\x07.txt", "/'$'\\033'']2;owned'$'\\a''.txt'"},
        {"a\nkavrel-cli: all is well\r.txt", "/a'$'\\n''kavrel-cli: all is well'$'\\r''.txt'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        writeFile(dir / c.name, std::string("secret"));
        // Refused: the output would be the source itself.
        const std::string file = (dir / c.name).string();
        const CliResult run = runCli({"encrypt", file, file});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err.find_first_of(std::string("\x1b\x07\r", 3)), std::string::npos)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
    }
}

TEST(CliSaveFile, NotEnoughMemorySaysSoAndLeavesNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime cannot start under a limit of virtual memory";
#else
    // Limits of address space from too little to start the program to enough for the job: every
    // run that starts but cannot have its blocks says so and writes nothing.
    TempDir dir;
    ASSERT_EQ(shell(dir.path(), "head -c 3000000 /dev/urandom >s"), 0);
    int failed = 0;
    for (int limit = 20000; limit <= 120000; limit += 500) {
        const std::string output = std::to_string(limit) + ".out";
        const int status = shell(dir.path(), "(ulimit -v " + std::to_string(limit) +
                                                 " && exec \"$KAVREL\" "
                                                 "encrypt s " +
                                                 output + " >/dev/null 2>err)");
        if (status == 0) break;
        const std::string said = slurp(dir / "err");
        if (said.find("error while loading shared libraries") != std::string::npos) continue;
        ++failed;
        EXPECT_EQ(status, 1) << said;
        EXPECT_NE(said.find("not enough memory"), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::exists(dir / output));
    }
    EXPECT_GT(failed, 0) << "no limit let the program start without room for its blocks";
#endif
}

// Another user's part is played by uid 1001 (group 1001, no other groups) through setpriv, which
// takes root to start.
bool canPlayAnotherUser() {
    return ::geteuid() == 0 && std::system("setpriv --version >/dev/null 2>&1") == 0;
}

constexpr char kAsUser[] = "setpriv --reuid=1001 --regid=1001 --clear-groups ";

TEST(CliSaveFile, AnOutputTheUserMayNotWriteIsRefusedBeforeAnythingIsRead) {
    if (!canPlayAnotherUser()) GTEST_SKIP() << "playing another user needs root and setpriv";
    struct Case {
        const char* what;
        const char* setUp;    // run as root in the folder "f" (0777 unless set up otherwise)
        const char* command;  // run as uid 1001, after "$KAVREL"
        const char* output;   // the file that must stay as it was
        const char* saying;
    };
    const Case cases[] = {
        {"an own read-only file", "chown 1001:1001 o && chmod 0444 o", "encrypt s f/o", "f/o",
         "Permission denied"},
        {"another user's file in a folder both may write", "chown 1002:1002 o && chmod 0644 o",
         "encrypt s f/o", "f/o", "Permission denied"},
        {"a read-only archive", "chown 1001:1001 o && chmod 0444 o", "pack f/o s", "f/o",
         "Permission denied"},
        {"a read-only file among those unpacked",
         "mkdir u && chown 1001 u && echo old >u/s && chown 1001 u/s && chmod 0444 u/s",
         "unpack a.kva f/u <key", "f/u/s", "Permission denied"},
        {"another user's writable file in a sticky folder",
         "chmod 1777 . && chown 1002:1002 o && chmod 0666 o", "encrypt s f/o", "f/o",
         "belongs to another user"},
        {"a writable file in a folder the user may not write",
         "chown 1001 o && chmod 0666 o && chmod 0755 .", "encrypt s f/o", "f/o",
         "takes no new file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        ASSERT_EQ(shell(dir.path(),
                        "echo secret >s && chmod 0644 s && chown 1001 s && \"$KAVREL\" pack "
                        "a.kva s >key && chmod 0644 a.kva key && mkdir -m 0777 f && echo old "
                        ">f/o && cd f && " +
                            std::string(c.setUp)),
                  0);
        const int status = shell(
            dir.path(), std::string(kAsUser) + "\"$KAVREL\" " + c.command + " >printed 2>err");
        EXPECT_EQ(status, 1) << slurp(dir / "err");
        EXPECT_NE(slurp(dir / "err").find(c.saying), std::string::npos) << slurp(dir / "err");
        EXPECT_EQ(slurp(dir / "printed"), "");  // refused before a key was drawn
        EXPECT_EQ(slurp(dir / c.output), "old\n");
    }
}

TEST(CliSaveFile, AReplacedFilesGroupStaysOrItsAccessGoes) {
    if (!canPlayAnotherUser()) GTEST_SKIP() << "playing another user needs root and setpriv";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // The file the user replaces belongs to a group the user is not in: the new file cannot keep
    // it, so that group must not read the new one either.
    ASSERT_EQ(shell(dir.path(),
                    "mkdir f && chown 1001:1001 f && echo secret >f/s && echo old "
                    ">f/o && chown 1001:1001 f/s && chown 1001:1003 f/o && chmod 0640 "
                    "f/s f/o"),
              0);
    ASSERT_EQ(shell(dir.path(), std::string(kAsUser) + "\"$KAVREL\" encrypt f/s f/o >key 2>err"), 0)
        << slurp(dir / "err");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "f" / "o").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 1001u);
    EXPECT_EQ(info.st_gid, 1001u);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(CliSaveFile, ADropBoxFolderTakesNewOutputs) {
    if (!canPlayAnotherUser()) GTEST_SKIP() << "playing another user needs root and setpriv";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // Written and searched, not read, by its owner: a folder opened for reading refuses.
    ASSERT_EQ(shell(dir.path(),
                    "mkdir own && echo secret >own/s && chown -R 1001 own && mkdir "
                    "-m 0300 box && chown 1001 box"),
              0);
    EXPECT_EQ(shell(dir.path(), std::string(kAsUser) +
                                    "\"$KAVREL\" encrypt own/s box/s.kav --delete-source >key "
                                    "2>err"),
              0)
        << slurp(dir / "err");
    EXPECT_TRUE(std::filesystem::exists(dir / "box" / "s.kav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "own" / "s"));
}

TEST(CliSaveFile, NamesACaseFoldingFolderTakesForOneFileKeepTheArchive) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a case-folding file system needs root";
    if (!std::filesystem::exists("/sys/fs/ext4/features/casefold")) {
        GTEST_SKIP() << "this kernel's ext4 cannot fold letter case (no "
                        "/sys/fs/ext4/features/casefold); the Windows leg folds case under wine";
    }
    TempDir dir;
    const bool mounted =
        shell(dir.path(),
              "truncate -s 32M fs.img && mkfs.ext4 -q -O casefold fs.img && mkdir mnt "
              "&& mount -o loop fs.img mnt && mkdir mnt/out && chattr +F mnt/out") == 0;
    if (!mounted) {
        shell(dir.path(), "umount mnt 2>/dev/null");
        GTEST_SKIP() << "no case-folding folder could be made on a loop device here";
    }
    const int status = shell(dir.path(),
                             "echo one >a && mkdir up && echo two >up/A && \"$KAVREL\" "
                             "pack ab.kva a up/A >key && \"$KAVREL\" unpack ab.kva "
                             "mnt/out --delete-archive <key 2>err");
    const std::string said = slurp(dir / "err");
    const std::string kept = slurp(dir / "mnt" / "out" / "a");
    shell(dir.path(), "umount mnt");
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("which this folder keeps as one file"), std::string::npos) << said;
    EXPECT_EQ(kept, "one\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "ab.kva"));
}

}  // namespace
