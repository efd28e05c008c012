#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "kavrel_config.h"
#include "support/CliRunner.h"
#include "support/ReferenceArchive.h"
#include "support/ReferenceCipher.h"
#include "support/TempDir.h"

namespace {

using namespace testing_support;
using reference::bytesOf;

std::string path(const std::filesystem::path& p) { return p.string(); }

TEST(CliFileCommands, EncryptPrintsTheKeyAloneAndDecryptTakesItFromStdin) {
    TempDir dir;
    const Bytes data = randomBytes(100000);
    writeFile(dir / "plain", data);

    const CliResult encrypted =
        runCli({"encrypt", path(dir / "plain"), path(dir / "enc"), "--key-length", "$A"});
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    ASSERT_EQ(encrypted.out.size(), 11u);  // ten digits and the line ending
    const std::string key = encrypted.out.substr(0, 10);
    EXPECT_EQ(key.find_first_not_of("01"), std::string::npos);
    EXPECT_EQ(encrypted.out.back(), '\n');
    EXPECT_EQ(readFile(dir / "enc"), reference::transformStream(data, key));

    for (const std::string& line : {key + "\n", key + "\r\n", key}) {
        const CliResult decrypted = runCli({"decrypt", path(dir / "enc"), path(dir / "dec")}, line);
        ASSERT_EQ(decrypted.status, 0) << decrypted.err;
        EXPECT_TRUE(decrypted.out.empty());
        EXPECT_EQ(readFile(dir / "dec"), data);
    }
}

TEST(CliFileCommands, KeyTextIsTakenExactlyAsGiven) {
    TempDir dir;
    const Bytes data = randomBytes(5000);
    writeFile(dir / "enc", data);
    // Blanks, other characters and multi-byte letters are key bytes like any other.
    for (const std::string key : {" 101 ",
                                  "1\xd0\xb6"
                                  "01",
                                  "10\t1"}) {
        const CliResult result =
            runCli({"decrypt", path(dir / "enc"), path(dir / "dec")}, key + "\nignored\n");
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readFile(dir / "dec"), reference::transformStream(data, key)) << key;
    }
}

TEST(CliFileCommands, DeleteSourceRemovesItOnlyAfterSuccess) {
    TempDir dir;
    writeFile(dir / "plain", std::string("hello"));
    const CliResult ok =
        runCli({"encrypt", path(dir / "plain"), path(dir / "enc"), "--delete-source"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "plain"));

    writeFile(dir / "plain", std::string("hello"));
    const CliResult failed =
        runCli({"encrypt", path(dir / "plain"), path(dir / "missing" / "enc"), "--delete-source"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "plain"));
}

TEST(CliFileCommands, FailuresAndUsageMistakesSayWhatWentWrong) {
    TempDir dir;
    writeFile(dir / "plain", std::string("hello"));
    writeFile(dir / "enc", std::string("hello"));
    const CliCase cases[] = {
        {{"encrypt", path(dir / "missing"), path(dir / "out")}, "", 1, "missing"},
        {{"encrypt", path(dir / "plain"), path(dir.path())}, "", 1, "Is a directory"},
        {{"encrypt", path(dir / "plain"), path(dir / "plain")}, "", 1, "same file"},
        // An unusable key length is a usage mistake.
        {{"encrypt", path(dir / "plain"), path(dir / "out"), "--key-length", "1"},
         "",
         2,
         "key length must be a whole number from 2 to 1048576"},
        {{"encrypt", path(dir / "plain"), path(dir / "out"), "--key-length", "6 "},
         "",
         2,
         "key length"},
        {{"encrypt", path(dir / "plain"), path(dir / "out"), "--key-length", "1048577"},
         "",
         2,
         "key length"},
        {{"encrypt", path(dir / "plain"), path(dir / "out"), "--key-length", "six"},
         "",
         2,
         "key length"},
        // "/" starts no option on any system: both are paths.
        {{"encrypt", "/data/a.txt", "/backup/a.kav"}, "", 1, "a.txt"},
#ifndef _WIN32
        {{"encrypt", path(dir / "plain"), "/dev/full"}, "", 1, "No space left"},
#endif
        {{"decrypt", path(dir / "enc"), path(dir / "out")}, "\n", 1, "key text is empty"},
        {{"decrypt", path(dir / "enc"), path(dir / "out")}, "", 1, "key text is empty"},
        {{"encrypt", path(dir / "plain")}, "", 2, "OUTPUT"},
        {{"encrypt", path(dir / "plain"), path(dir / "out"), "--key"}, "", 2, ""},
        {{"shred", path(dir / "plain")}, "", 2, "unknown command 'shred'"},
        {{"encrpyt", path(dir / "plain"), path(dir / "out")},
         "",
         2,
         "unknown command 'encrpyt'; did you mean 'encrypt'?"},
        {{"decrpt", path(dir / "enc"), path(dir / "out")}, "", 2, "did you mean 'decrypt'?"},
        {{}, "", 2, ""},
    };
    for (const auto& c : cases) {
        const CliResult result = runCli(c.args, c.input);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.saying), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;  // no key for a job that failed
    }
    EXPECT_EQ(readFile(dir / "plain"), Bytes({'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(runCli({"--help"}).status, 0);
    EXPECT_NE(runCli({"--help"}).out.find("standard input"), std::string::npos);
    // The key length explained on its own terms.
    const std::string encryptHelp = runCli({"encrypt", "--help"}).out;
    EXPECT_NE(encryptHelp.find("a whole number from 2 to 1048576"), std::string::npos)
        << encryptHelp;
    EXPECT_EQ(encryptHelp.find("window"), std::string::npos) << encryptHelp;
}

TEST(CliFileCommands, AnInterruptionSettlesTheOutputByTheStopRuleAndEndsAsTheSignalDoes) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a named pipe in a folder and signals, which Windows does not have";
#else
    // Ctrl-C, a termination signal and a hang-up stop the job as Stop does: the block in hand is
    // finished; an output whose name was free holds exactly the bytes processed, an earlier file
    // of that name stays as it was; no temporary file is left; the program then ends as the
    // signal would have ended it.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(std::to_string(signal) + (earlier ? ", over an earlier output" : ""));
            TempDir dir;
            // A pipe as the source lets the test decide exactly how far the job gets.
            ASSERT_EQ(mkfifo((dir / "source").c_str(), 0600), 0);
            writeFile(dir / "key", std::string("1101\n"));
            if (earlier) writeFile(dir / "out", std::string("yesterday's output"));
            const pid_t cli = startCli({"decrypt", path(dir / "source"), path(dir / "out")},
                                       dir / "key", dir / "stdout", dir / "stderr");
            ASSERT_GT(cli, 0);
            std::ofstream source(dir / "source", std::ios::binary);
            const Bytes first = randomBytes(1000, 1), second = randomBytes(500, 2);
            auto send = [&](const Bytes& bytes) {
                source.write(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<std::streamsize>(bytes.size()));
                source.flush();
            };
            auto waitForPartial = [&](std::uintmax_t size) {
                for (int i = 0; i < 1000; ++i) {
                    std::error_code missing;
                    const std::filesystem::path partial = partialFileOf(dir / "out");
                    if (!partial.empty() && std::filesystem::file_size(partial, missing) >= size) {
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            };
            send(first);
            waitForPartial(first.size());
            kill(cli, signal);
            send(second);  // the block being read when the signal came is finished
            source.close();
            EXPECT_EQ(waitForExit(cli), 128 + signal);
            const Bytes both = reference::join({first, second});
            if (earlier) {
                EXPECT_EQ(readFile(dir / "out"), bytesOf("yesterday's output"));
            } else {
                EXPECT_EQ(readFile(dir / "out"), reference::transformStream(both, "1101"));
            }
            EXPECT_TRUE(privateFilesIn(dir.path()).empty());
            EXPECT_NE(slurp(dir / "stderr").find("stopped"), std::string::npos);
        }
    }
#endif
}

TEST(CliSpeedTest, PrintsBothFiguresAndLeavesOnlyWhatWasThere) {
    TempDir dir;
    writeFile(dir / "SpeedTest", randomBytes(1 << 20));
    const CliResult ran = runCli({"speedtest"}, "", dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto lineBreak = ran.out.find('\n');
    ASSERT_NE(lineBreak, std::string::npos);
    const std::string seconds = ran.out.substr(0, lineBreak), rate = ran.out.substr(lineBreak + 1);
    EXPECT_TRUE(seconds.ends_with(" s per MB")) << seconds;
    EXPECT_TRUE(rate.ends_with(" MB/s\n")) << rate;
    EXPECT_GT(std::stod(seconds), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "Temp"));

    writeFile(dir / "Temp", std::string("mine"));
    EXPECT_EQ(runCli({"speedtest"}, "", dir.path()).status, 1);
    EXPECT_EQ(readFile(dir / "Temp"), Bytes({'m', 'i', 'n', 'e'}));
}

#ifndef _WIN32
// Runs the copy of kavrel-cli at `program` to its end in `workingFolder`, input from /dev/null.
CliResult runCopy(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const std::filesystem::path& workingFolder) {
    TempDir io;
    const std::filesystem::path out = io / "out", err = io / "err";
    CliResult result;
    result.status = waitForExit(startCliWith(
        args,
        [&](posix_spawn_file_actions_t& actions) {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0644);
            posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT, 0644);
            posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        },
        program));
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
}
#endif

// An installed copy moved elsewhere as a whole (PREFIX/bin/kavrel-cli, its data in
// PREFIX/share/kavrel), started in a home folder that has no "SpeedTest".
TEST(CliSpeedTest, AnInstalledCopyTakesItsOwnTestFileWhenTheWorkingFolderHasNone) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows copy keeps its data beside the program, not in PREFIX/share";
#else
    TempDir prefix, home;
    std::filesystem::create_directories(prefix / "bin");
    const std::filesystem::path program = prefix / "bin" / "kavrel-cli";
    std::filesystem::copy_file(KAVREL_CLI, program);

    // Without its data (and none installed where the build would put it) the run names the file.
    if (!std::filesystem::exists(std::filesystem::path(kavrel::config::kInstalledDataFolder) /
                                 "SpeedTest")) {
        const CliResult missing = runCopy(program, {"speedtest"}, home.path());
        EXPECT_EQ(missing.status, 1);
        EXPECT_NE(missing.err.find("SpeedTest"), std::string::npos) << missing.err;
    }

    std::filesystem::create_directories(prefix / "share" / "kavrel");
    const Bytes data = randomBytes(1 << 16);
    writeFile(prefix / "share" / "kavrel" / "SpeedTest", data);
    const CliResult ran = runCopy(program, {"speedtest"}, home.path());
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.out.find(" MB/s\n"), std::string::npos) << ran.out;
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));  // its work file came and went
    EXPECT_EQ(readFile(prefix / "share" / "kavrel" / "SpeedTest"), data);
#endif
}

TEST(CliVersion, PrintsTheProjectVersion) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, std::vector<std::string>{"--version", "pack"}}) {
        const CliResult result = runCli(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, std::string("kavrel-cli ") + kavrel::config::kVersion + "\n");
        EXPECT_EQ(result.err, "");
    }
}

}  // namespace
