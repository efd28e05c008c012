// kavrel-cli never costs the user a file or a key text through an everyday mistake: a typo in a
// pack list, standard output sent to a file the job replaces or deletes, the key text and the
// file both on standard input, a key text pasted with a blank, an archive that did not unpack as
// one whole.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/CliRunner.h"
#include "support/ReferenceArchive.h"
#include "support/TempDir.h"

namespace {

using namespace testing_support;
using reference::bytesOf;

std::string path(const std::filesystem::path& p) { return p.string(); }

TEST(CliNothingLost, AMistypedFileInAPackListKeepsYesterdaysArchive) {
    TempDir dir;
    writeFile(dir / "t.txt", std::string("only copy"));
    const CliResult first =
        runCli({"pack", path(dir / "backup.kva"), path(dir / "t.txt"), "--delete-sources"});
    ASSERT_EQ(first.status, 0) << first.err;
    const Bytes backup = readFile(dir / "backup.kva");
    writeFile(dir / "notes.txt", std::string("notes"));
    const CliResult typo = runCli({"pack", path(dir / "backup.kva"), path(dir / "notes.txt"),
                                   path(dir / "tax2024.txt")});
    EXPECT_EQ(typo.status, 1);
    EXPECT_NE(typo.err.find("tax2024.txt"), std::string::npos) << typo.err;
    EXPECT_EQ(readFile(dir / "backup.kva"), backup);
    EXPECT_TRUE(privateFilesIn(dir.path()).empty());
    // And it still gives back the only copy.
    std::filesystem::create_directory(dir / "out");
    const CliResult unpacked =
        runCli({"unpack", path(dir / "backup.kva"), path(dir / "out")}, first.out);
    EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_EQ(readFile(dir / "out" / "t.txt"), bytesOf("only copy"));
}

TEST(CliNothingLost, AKeyTextKavrelCannotHaveDrawnIsRefusedWithADeleteOption) {
    TempDir dir;
    writeFile(dir / "plain", std::string("secret"));
    const CliResult encrypted = runCli({"encrypt", path(dir / "plain"), path(dir / "p.kav")});
    ASSERT_EQ(encrypted.status, 0);
    const std::string key = encrypted.out.substr(0, encrypted.out.size() - 1);
    writeFile(dir / "a.txt", std::string("archived"));
    ASSERT_EQ(runCli({"pack", path(dir / "a.kva"), path(dir / "a.txt")}).status, 0);
    struct Case {
        std::string key, saying;
    };
    const Case cases[] = {
        {key + " ", "' ' (a blank) at position " + std::to_string(key.size() + 1)},
        {"01x0", "'x' at position 3"},
        {"1", "has 1 character"},
        {"", "has 0 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saying);
        const CliResult file = runCli(
            {"decrypt", path(dir / "p.kav"), path(dir / "out"), "--delete-source"}, c.key + "\n");
        EXPECT_EQ(file.status, 1);
        EXPECT_NE(file.err.find("consist of 0 and 1"), std::string::npos) << file.err;
        EXPECT_NE(file.err.find(c.saying), std::string::npos) << file.err;
        EXPECT_TRUE(std::filesystem::exists(dir / "p.kav"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out"));
        const CliResult archive = runCli(
            {"unpack", path(dir / "a.kva"), path(dir.path()), "--delete-archive"}, c.key + "\n");
        EXPECT_EQ(archive.status, 1);
        EXPECT_NE(archive.err.find(c.saying), std::string::npos) << archive.err;
        EXPECT_TRUE(std::filesystem::exists(dir / "a.kva"));
    }
    // Without a delete option any text is a key, as the format says.
    const CliResult odd = runCli({"decrypt", path(dir / "p.kav"), path(dir / "out")}, key + " \n");
    EXPECT_EQ(odd.status, 0) << odd.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "out"));
}

TEST(CliNothingLost, AnArchiveWithANameTwiceOrBytesAfterItsEndIsUnpackedWithAWarningAndKept) {
    TempDir dir;
    const std::string key = "1101";
    const Bytes one = reference::buildArchive({"a"}, {bytesOf("first")}, key);
    struct Case {
        const char* what;
        Bytes archive;
        std::string warning;
    };
    const Case cases[] = {
        {"a name twice",
         reference::buildArchive({"same", "same"}, {bytesOf("1"), bytesOf("2")}, key),
         "the archive holds the name 'same' twice"},
        {"another archive appended",
         reference::join({one, reference::buildArchive({"b"}, {bytesOf("unseen")}, key)}),
         "bytes follow the last file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "both.kva", c.archive);
        TempDir out;
        const CliResult plain = runCli({"unpack", path(dir / "both.kva"), path(out.path())},
                                       key + "\n");
        EXPECT_EQ(plain.status, 0) << plain.err;
        EXPECT_NE(plain.err.find("warning: " + c.warning), std::string::npos) << plain.err;
        const CliResult deleting = runCli(
            {"unpack", path(dir / "both.kva"), path(out.path()), "--delete-archive"}, key + "\n");
        EXPECT_EQ(deleting.status, 1);
        EXPECT_NE(deleting.err.find("not deleted"), std::string::npos) << deleting.err;
        EXPECT_EQ(readFile(dir / "both.kva"), c.archive);
    }
}

#ifndef _WIN32

int shell(const std::filesystem::path& folder, const std::string& script) {
    return runShell(folder, script);
}

TEST(CliNothingLost, StandardOutputIsNeverAFileTheJobReplacesOrDeletes) {
    TempDir dir;
    writeFile(dir / "a.txt", std::string("a"));
    writeFile(dir / "b.txt", std::string("b"));
    writeFile(dir / "keys.txt", std::string("old\n"));
    // Keys appended to a file in a loop over the folder: the loop comes to that file too.
    EXPECT_EQ(shell(dir.path(),
                    "for f in a.txt b.txt keys.txt; do \"$KAVREL\" encrypt \"$f\" \"$f.kav\" "
                    "--delete-source >>keys.txt 2>>errors; done"),
              1);
    const std::string keys = slurp(dir / "keys.txt");
    EXPECT_TRUE(keys.starts_with("old\n")) << keys;
    EXPECT_EQ(std::count(keys.begin(), keys.end(), '\n'), 3) << keys;
    EXPECT_FALSE(std::filesystem::exists(dir / "keys.txt.kav"));
    EXPECT_NE(slurp(dir / "errors").find("standard output"), std::string::npos);

    writeFile(dir / "s", std::string("source"));
    // The key text would be mixed into the encrypted bytes.
    EXPECT_EQ(shell(dir.path(),
                    "\"$KAVREL\" encrypt s /dev/stdout --delete-source >out.bin 2>/dev/null"),
              1);
    EXPECT_TRUE(std::filesystem::exists(dir / "s"));
    EXPECT_EQ(shell(dir.path(), "\"$KAVREL\" encrypt s out.bin >out.bin 2>/dev/null"), 1);

    // A descriptor named as OUTPUT is written through as the shell opened it: appending stays
    // appending; a pipe needs no flush to stable storage.
    ASSERT_EQ(shell(dir.path(), "\"$KAVREL\" encrypt s s.kav >key"), 0);
    writeFile(dir / "all.txt", std::string("kept\n"));
    EXPECT_EQ(shell(dir.path(), "\"$KAVREL\" decrypt s.kav /dev/stdout <key >>all.txt"), 0);
    EXPECT_EQ(slurp(dir / "all.txt"), "kept\nsource");
    EXPECT_EQ(shell(dir.path(), "\"$KAVREL\" decrypt s.kav /dev/stdout <key | cat >piped.txt"),
              0);
    EXPECT_EQ(slurp(dir / "piped.txt"), "source");
    // A pipe keeps nothing that could stand in for a deleted source: refused before anything is
    // read, the source kept.
    EXPECT_EQ(shell(dir.path(), "\"$KAVREL\" decrypt s.kav /dev/stdout --delete-source <key "
                                "2>err | cat >piped.txt"),
              0);  // the status of cat, the pipe's last command
    EXPECT_EQ(slurp(dir / "piped.txt"), "");
    EXPECT_NE(slurp(dir / "err").find("not a regular file"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "s.kav"));
    EXPECT_TRUE(privateFilesIn(dir.path()).empty());
}

TEST(CliNothingLost, TheKeyTextAndTheFileCannotBothComeFromStandardInput) {
    TempDir dir;
    writeFile(dir / "p", randomBytes(20000, 5));
    ASSERT_EQ(shell(dir.path(), "\"$KAVREL\" encrypt p p.kav >key"), 0);
    EXPECT_EQ(shell(dir.path(), "(cat key; cat p.kav) | \"$KAVREL\" decrypt /dev/stdin out "
                                "2>errors"),
              1);
    EXPECT_NE(slurp(dir / "errors").find("standard input"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    ASSERT_EQ(shell(dir.path(), "\"$KAVREL\" pack p.kva p >pack-key"), 0);
    EXPECT_EQ(shell(dir.path(), "(cat pack-key; cat p.kva) | \"$KAVREL\" unpack /dev/stdin . "
                                "2>/dev/null"),
              1);
}

TEST(CliNothingLost, WithADeleteOptionTheKeyTextMustGoWhereItCanBeKept) {
    TempDir dir;
    struct Case {
        const char* before;  // the shell line around the command
        const char* after;
        int status;
    };
    const Case cases[] = {
        // A device keeps nothing: the file would be deleted and its key lost.
        {"", " >/dev/null", 1},
        {"", " >/dev/zero", 1},
        // A file, or a reader that keeps what it is given.
        {"", " >key", 0},
        {"", " | cat >key", 0},
        {"key=$(", ") && echo \"$key\" >key", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + "..." + c.after);
        const std::pair<std::string, std::string> commands[] = {
            {"encrypt t t.kav --delete-source", "t.kav"}, {"pack t.kva t -d", "t.kva"}};
        for (const auto& [command, output] : commands) {
            SCOPED_TRACE(command);
            writeFile(dir / "t", std::string("only copy"));
            std::filesystem::remove(dir / "key");
            std::filesystem::remove(dir / output);
            EXPECT_EQ(shell(dir.path(), std::string(c.before) + "\"$KAVREL\" " + command +
                                            " 2>errors" + c.after),
                      c.status);
            if (c.status == 0) {
                EXPECT_FALSE(std::filesystem::exists(dir / "t"));
                EXPECT_EQ(slurp(dir / "key").size(), 7u) << slurp(dir / "key");
            } else {
                EXPECT_NE(slurp(dir / "errors").find("the key text must go where it can be kept"),
                          std::string::npos)
                    << slurp(dir / "errors");
                EXPECT_TRUE(std::filesystem::exists(dir / "t"));
                EXPECT_FALSE(std::filesystem::exists(dir / output));  // nothing was read
            }
        }
    }
    // A socket passes the key on as a pipe does (a program that runs kavrel-cli may hand it one).
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    writeFile(dir / "t", std::string("only copy"));
    const pid_t cli =
        startCliWith({"encrypt", path(dir / "t"), path(dir / "t.kav"), "-d"},
                     [&](posix_spawn_file_actions_t& actions) {
                         posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
                         posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
                     });
    ::close(ends[1]);
    char key[16] = {};
    EXPECT_EQ(::read(ends[0], key, sizeof key), 7);
    ::close(ends[0]);
    EXPECT_EQ(waitForExit(cli), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "t"));
}

TEST(CliNothingLost, AFileSizeLimitIsAWriteErrorThatLosesNoFile) {
    TempDir dir;
    const Bytes data = randomBytes(300000, 6);
    writeFile(dir / "big", data);
    ASSERT_EQ(shell(dir.path(), "\"$KAVREL\" encrypt big big.kav >key"), 0);
    ASSERT_EQ(shell(dir.path(), "\"$KAVREL\" pack big.kva big >pack-key"), 0);
    std::filesystem::create_directory(dir / "out");
    struct Case {
        const char* line;
        const char* output;
        bool earlier;  // an earlier file under the output's name
    };
    const Case cases[] = {
        {"\"$KAVREL\" encrypt big new.kav -d >new-key", "new.kav", false},
        {"\"$KAVREL\" decrypt big.kav old -d --key-file key", "old", true},
        {"\"$KAVREL\" pack old.kva big -d >new-key", "old.kva", true},
        {"\"$KAVREL\" unpack big.kva out -d --key-file pack-key", "out/big", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.earlier) writeFile(dir / c.output, std::string("yesterday"));
        // 100 blocks of 1024 bytes, less than the file.
        EXPECT_EQ(shell(dir.path(), std::string("ulimit -f 100 && ") + c.line + " 2>errors"), 1);
        EXPECT_NE(slurp(dir / "errors").find("File too large"), std::string::npos)
            << slurp(dir / "errors");
        EXPECT_EQ(readFile(dir / "big"), data);
        EXPECT_TRUE(std::filesystem::exists(dir / "big.kav"));
        EXPECT_TRUE(std::filesystem::exists(dir / "big.kva"));
        if (c.earlier) {
            EXPECT_EQ(readFile(dir / c.output), bytesOf("yesterday"));
        } else {
            // As for a stop: where the name was free, the bytes written before the limit.
            EXPECT_LE(std::filesystem::file_size(dir / c.output), 100u * 1024);
        }
        EXPECT_TRUE(privateFilesIn(dir.path()).empty());
        EXPECT_TRUE(privateFilesIn(dir / "out").empty());
    }
}

#endif

}  // namespace
