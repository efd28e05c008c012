#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/syscall.h>
#endif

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

// The words of a text that is wrapped to a width, one blank between them.
std::string wordsOf(const std::string& text) {
    std::string words;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r';
        if (blank && (words.empty() || words.back() == ' ')) continue;
        words += blank ? ' ' : c;
    }
    return words;
}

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

TEST(CliFileCommands, AKeyFileIsReadAsTheKeyLineOfStandardInputIs) {
    TempDir dir;
    const Bytes data = randomBytes(5000);
    writeFile(dir / "enc", data);
    // The first line without "\n" or "\r\n", otherwise exactly as given; "-" is standard input.
    struct Case {
        std::string file, input, key;
    };
    const Case cases[] = {
        {"101\n", "", "101"},
        {"101\r\n", "", "101"},
        {"101", "", "101"},
        {" 1\xd0\xb6"
         "0 \nsecond line\n",
         "",
         " 1\xd0\xb6"
         "0 "},
        {"-", "0110\n", "0110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::string keyFile = "-";
        if (c.file != "-") {
            writeFile(dir / "key", c.file);
            keyFile = path(dir / "key");
        }
        const CliResult result = runCli(
            {"decrypt", path(dir / "enc"), path(dir / "dec"), "--key-file", keyFile}, c.input);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readFile(dir / "dec"), reference::transformStream(data, c.key));
    }
    // A key file that is not there is named; the output is not touched.
    writeFile(dir / "dec", std::string("kept"));
    const CliResult missing = runCli(
        {"decrypt", path(dir / "enc"), path(dir / "dec"), "--key-file", path(dir / "nokey")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(path(dir / "nokey")), std::string::npos) << missing.err;
    EXPECT_EQ(readFile(dir / "dec"), bytesOf("kept"));
}

TEST(CliFileCommands, DashStandsForStandardInputAndOutput) {
    TempDir dir;
    const Bytes data = randomBytes(300000, 7);
    writeFile(dir / "plain", data);
    const CliResult encrypted =
        runCli({"encrypt", "-", path(dir / "s.kav")}, std::string(data.begin(), data.end()));
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    const std::string key = encrypted.out.substr(0, encrypted.out.size() - 1);
    EXPECT_EQ(readFile(dir / "s.kav"), reference::transformStream(data, key));
    writeFile(dir / "key", key + "\n");
    const std::string cipherText = slurp(dir / "s.kav");

    struct Case {
        std::string source, output, input;
    };
    const Case cases[] = {
        {"-", path(dir / "out"), cipherText},
        {path(dir / "s.kav"), "-", ""},
        {"-", "-", cipherText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.output);
        std::filesystem::remove(dir / "out");
        const CliResult result =
            runCli({"decrypt", c.source, c.output, "--key-file", path(dir / "key")}, c.input);
        ASSERT_EQ(result.status, 0) << result.err;
        if (c.output == "-") {
            EXPECT_EQ(bytesOf(result.out), data);
            EXPECT_FALSE(std::filesystem::exists(dir / "-"));  // no file named "-"
        } else {
            EXPECT_EQ(readFile(dir / "out"), data);
            EXPECT_TRUE(result.out.empty());
        }
    }
    // A file named "-" is still reachable by another spelling.
    writeFile(dir / "-", std::string("dash"));
    const CliResult dashFile = runCli({"encrypt", "./-", "dash.kav"}, "", dir.path());
    ASSERT_EQ(dashFile.status, 0) << dashFile.err;
    EXPECT_EQ(readFile(dir / "dash.kav"),
              reference::transformStream(bytesOf("dash"), dashFile.out.substr(0, 6)));
}

TEST(CliFileCommands, WhatTheStandardStreamsCannotDoIsAUsageMistake) {
    TempDir dir;
    writeFile(dir / "plain", std::string("plain"));
    writeFile(dir / "key", std::string("101\n"));
    const std::string key = path(dir / "key");
    const CliCase cases[] = {
        // The key text would be mixed into the encrypted bytes.
        {{"encrypt", path(dir / "plain"), "-"}, "", 2, "mixed into the encrypted bytes"},
        {{"pack", "-", path(dir / "plain")}, "", 2, "mixed into the encrypted bytes"},
        // The key text and the cipher text cannot both come from standard input.
        {{"decrypt", "-", path(dir / "out")}, "101\n", 2, "give the key text with --key-file"},
        {{"decrypt", "-", path(dir / "out"), "--key-file", "-"}, "101\n", 2, "--key-file"},
        {{"unpack", "-", path(dir.path())}, "101\n", 2, "give the key text with --key-file"},
        // Standard input is no file to delete, nor one to pack.
        {{"encrypt", "-", path(dir / "out"), "-d"}, "x", 2, "cannot delete standard input"},
        {{"decrypt", "-", path(dir / "out"), "--key-file", key, "--delete-source"},
         "x",
         2,
         "cannot delete standard input"},
        {{"unpack", "-", path(dir.path()), "--key-file", key, "-d"},
         "x",
         2,
         "cannot delete standard input"},
        {{"pack", path(dir / "a.kva"), "-"}, "x", 2, "a file named '-' is './-'"},
    };
    for (const CliCase& c : cases) {
        const CliResult result = runCli(c.args, c.input);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_TRUE(result.err.starts_with("kavrel-cli: ")) << result.err;
        EXPECT_NE(result.err.find(c.saying), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "plain"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.kva"));
}

TEST(CliFileCommands, ShortOptionsStandForTheLongOnes) {
    TempDir dir;
    writeFile(dir / "plain", std::string("short options"));
    const CliResult encrypted =
        runCli({"encrypt", "-q", "-k", "12", path(dir / "plain"), path(dir / "enc"), "-d"});
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    EXPECT_EQ(encrypted.out.size(), 13u);  // twelve digits and the line ending
    EXPECT_FALSE(std::filesystem::exists(dir / "plain"));
    const CliResult decrypted =
        runCli({"decrypt", "-qd", path(dir / "enc"), path(dir / "plain")}, encrypted.out);
    ASSERT_EQ(decrypted.status, 0) << decrypted.err;
    EXPECT_EQ(readFile(dir / "plain"), bytesOf("short options"));
    EXPECT_FALSE(std::filesystem::exists(dir / "enc"));
    for (const char* help : {"-h", "--help"}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{help}, std::vector<std::string>{"unpack", help}}) {
            const CliResult shown = runCli(args);
            EXPECT_EQ(shown.status, 0);
            // The help starts with its usage line.
            EXPECT_TRUE(shown.out.starts_with("Usage: kavrel-cli ")) << shown.out;
        }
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
        // Usage mistakes name the mistake plainly.
        {{"encrypt", path(dir / "plain")}, "", 2, "kavrel-cli: OUTPUT is missing"},
        {{"encrypt", path(dir / "plain"), path(dir / "out"), "--key"},
         "",
         2,
         "kavrel-cli: encrypt has no option '--key'"},
        {{"decrypt", path(dir / "enc"), path(dir / "out"), "-k", "8"},
         "",
         2,
         "kavrel-cli: decrypt has no option '-k'"},
        {{"encrypt", path(dir / "plain"), path(dir / "out"), "-k"},
         "",
         2,
         "kavrel-cli: --key-length needs a value"},
        {{"encrypt", path(dir / "plain"), path(dir / "out"), "extra"},
         "",
         2,
         "kavrel-cli: one argument too many, 'extra'"},
        {{"completion", "tcsh"}, "", 2, "completion for bash, zsh and fish, not for 'tcsh'"},
        {{"shred", path(dir / "plain")}, "", 2, "unknown command 'shred'"},
        {{"encrpyt", path(dir / "plain"), path(dir / "out")},
         "",
         2,
         "unknown command 'encrpyt'; did you mean 'encrypt'?"},
        {{"decrpt", path(dir / "enc"), path(dir / "out")}, "", 2, "did you mean 'decrypt'?"},
        {{}, "", 2, "kavrel-cli: no command given"},
    };
    for (const auto& c : cases) {
        const CliResult result = runCli(c.args, c.input);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.saying), std::string::npos) << result.err;
        // Every message begins with the program's name, a usage mistake's too.
        EXPECT_TRUE(result.err.starts_with("kavrel-cli: ")) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;  // no key for a job that failed
    }
    EXPECT_EQ(readFile(dir / "plain"), Bytes({'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(runCli({"--help"}).status, 0);
    EXPECT_NE(wordsOf(runCli({"--help"}).out).find("standard input"), std::string::npos);
    // The key length explained on its own terms.
    const std::string encryptHelp = wordsOf(runCli({"encrypt", "--help"}).out);
    EXPECT_NE(encryptHelp.find("a whole number from 2 to 1048576"), std::string::npos)
        << encryptHelp;
    EXPECT_EQ(encryptHelp.find("window"), std::string::npos) << encryptHelp;
}

TEST(CliFileCommands, AnInterruptionSettlesTheOutputByTheStopRuleAndEndsAsTheSignalDoes) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a named pipe in a folder and signals, which Windows does not have";
#else
    // Ctrl-C, Ctrl-\ (SIGQUIT), a termination signal and a hang-up stop the job as Stop does: the
    // block in hand is finished; an output whose name was free holds exactly the bytes processed,
    // an earlier file of that name stays as it was; no temporary file is left; the program then
    // ends as the signal would have ended it (SIGQUIT without a core dump).
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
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
            send(first);
            waitForBytesWritten(cli, dir.path(), first.size());
            // The signal is to come while the job waits for the next bytes, not between its
            // writing the first and its looking for a stop: the job is seen blocked in read().
            for (int i = 0; i < 1000; ++i) {
                const std::string call = slurp("/proc/" + std::to_string(cli) + "/syscall");
                if (call.starts_with(std::to_string(SYS_read) + " ")) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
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
         {std::vector<std::string>{"--version"}, std::vector<std::string>{"--version", "pack"},
          std::vector<std::string>{"-V"}}) {
        const CliResult result = runCli(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, std::string("kavrel-cli ") + kavrel::config::kVersion + "\n");
        EXPECT_EQ(result.err, "");
    }
}

#ifndef _WIN32

TEST(CliFileCommands, CipherTextComesThroughAPipeWithTheKeyFromAFile) {
    TempDir dir;
    writeFile(dir / "s", randomBytes(400000, 3));
    ASSERT_EQ(runShell(dir.path(), "\"$KAVREL\" encrypt s s.kav >key"), 0);
    EXPECT_EQ(runShell(dir.path(), "cat s.kav | \"$KAVREL\" decrypt - out --key-file key"), 0);
    EXPECT_EQ(readFile(dir / "out"), readFile(dir / "s"));
    EXPECT_EQ(
        runShell(dir.path(), "cat s.kav | \"$KAVREL\" decrypt - - --key-file key | cat >piped"), 0);
    EXPECT_EQ(readFile(dir / "piped"), readFile(dir / "s"));
    // The output is put in place as every output is: no temporary file is left, and an output
    // that is standard input's own file is refused.
    EXPECT_TRUE(privateFilesIn(dir.path()).empty());
    EXPECT_EQ(runShell(dir.path(),
                       "\"$KAVREL\" decrypt - s.kav --key-file key <s.kav "
                       "2>errors"),
              1);
    EXPECT_NE(slurp(dir / "errors").find("standard input"), std::string::npos);
    EXPECT_EQ(readFile(dir / "out"), readFile(dir / "s"));
    // What is made from a file on standard input gets no wider access than that file has.
    std::filesystem::permissions(
        dir / "s.kav", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(runShell(dir.path(),
                       "umask 022 && \"$KAVREL\" decrypt - private --key-file key "
                       "<s.kav"),
              0);
    EXPECT_EQ(std::filesystem::status(dir / "private").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(CliFileCommands, DecryptingToStandardOutputDeletesTheSourceOnlyWhenItIsAFile) {
    TempDir dir;
    writeFile(dir / "s", std::string("only copy"));
    ASSERT_EQ(runShell(dir.path(), "\"$KAVREL\" encrypt s s.kav -d >key"), 0);
    struct Case {
        std::string line;
        int status;
        bool deleted;
        std::string saying;
    };
    const Case cases[] = {
        // A pipe or a device keeps nothing that the only copy could be rebuilt from.
        {"{ \"$KAVREL\" decrypt s.kav - -d --key-file key 2>errors; echo $? >status; } | "
         "cat >piped; exit $(cat status)",
         1, false, "standard output ('-') is a pipe"},
        {"\"$KAVREL\" decrypt s.kav - -d --key-file key >/dev/null 2>errors", 1, false,
         "standard output ('-') is a device"},
        // Standard output is the file being read.
        {"\"$KAVREL\" decrypt s.kav - --key-file key >>s.kav 2>errors", 1, false,
         "is standard output, which the job would write while it reads it"},
        {"\"$KAVREL\" decrypt s.kav - -d --key-file key >plain 2>errors", 0, true, ""},
    };
    const Bytes encrypted = readFile(dir / "s.kav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(runShell(dir.path(), c.line), c.status);
        EXPECT_NE(slurp(dir / "errors").find(c.saying), std::string::npos) << slurp(dir / "errors");
        EXPECT_EQ(std::filesystem::exists(dir / "s.kav"), !c.deleted);
        if (!c.deleted) {
            EXPECT_EQ(readFile(dir / "s.kav"), encrypted);
        }
    }
    EXPECT_EQ(readFile(dir / "plain"), bytesOf("only copy"));
}

// Runs the completion function that `kavrel-cli completion bash` defines, as bash runs it when
// Tab is pressed after `words` (the last one the word being completed), in `folder`. Returns what
// it offers, one per line, sorted.
std::string bashCompletes(const std::filesystem::path& folder,
                          const std::vector<std::string>& words) {
    std::string array;
    for (const std::string& word : words) array += " '" + word + "'";
    writeFile(folder / "complete.bash",
              "source <(\"$KAVREL\" completion bash) || exit 1\n"
              "function=$(complete -p kavrel-cli | sed -n 's/.* -F \\([^ ]*\\) .*/\\1/p')\n"
              "COMP_WORDS=(" +
                  array +
                  ")\n"
                  "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                  "COMP_LINE=\"${COMP_WORDS[*]}\"\n"
                  "COMP_POINT=${#COMP_LINE}\n"
                  "\"$function\" kavrel-cli \"${COMP_WORDS[COMP_CWORD]}\" "
                  "\"${COMP_WORDS[COMP_CWORD-1]}\" || exit 1\n"
                  "printf '%s\\n' \"${COMPREPLY[@]}\" | sort >offered\n");
    EXPECT_EQ(runShell(folder, "bash --norc --noprofile complete.bash"), 0);
    return slurp(folder / "offered");
}

TEST(CliCompletion, BashOffersTheCommandsTheirOptionsAndFilesAndFolders) {
    TempDir dir;
    std::filesystem::create_directory(dir / "photos");
    writeFile(dir / "photo.kva", std::string("archive"));
    struct Case {
        std::vector<std::string> words;
        std::string offered;
    };
    const Case cases[] = {
        {{"kavrel-cli", "en"}, "encrypt\n"},
        {{"kavrel-cli", "encrypt", "--key-"}, "--key-length\n"},
        {{"kavrel-cli", "decrypt", "--key-"}, "--key-file\n"},
        {{"kavrel-cli", ""}, "completion\ndecrypt\nencrypt\npack\nspeedtest\nunpack\n"},
        {{"kavrel-cli", "-"}, "--help\n--version\n-V\n-h\n"},
        {{"kavrel-cli", "completion", ""}, "bash\nfish\nzsh\n"},
        // A file argument offers files and folders, FOLDER only folders; an option's value is
        // no argument.
        {{"kavrel-cli", "unpack", "pho"}, "photo.kva\nphotos\n"},
        {{"kavrel-cli", "unpack", "photo.kva", "pho"}, "photos\n"},
        {{"kavrel-cli", "unpack", "--key-file", "k", "photo.kva", "pho"}, "photos\n"},
        {{"kavrel-cli", "decrypt", "--key-file", "pho"}, "photo.kva\nphotos\n"},
        {{"kavrel-cli", "encrypt", "-k", "8", "pho"}, "photo.kva\nphotos\n"},
        {{"kavrel-cli", "encrypt", "-k", ""}, "\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words) line += word + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(bashCompletes(dir.path(), c.words), c.offered);
    }
}

// The other shells run their own completion when they are there.
TEST(CliCompletion, FishAndZshTakeTheirScripts) {
    TempDir dir;
    for (const char* shell : {"fish", "zsh"}) {
        if (runShell(dir.path(), std::string("command -v ") + shell + " >/dev/null") != 0) {
            GTEST_SKIP() << shell << " is not installed";
        }
    }
    // fish answers what it would offer at Tab, each with its description.
    const std::string fish =
        "fish --no-config -c '\"$KAVREL\" completion fish | source; "
        "complete -C \"kavrel-cli en\"; complete -C \"kavrel-cli encrypt "
        "--key-\"' | cut -f1 >offered";
    ASSERT_EQ(runShell(dir.path(), fish), 0);
    EXPECT_EQ(slurp(dir / "offered"), "encrypt\n--key-length\n");
    // zsh loads it as a completion function and binds it to kavrel-cli.
    const std::string zsh =
        "\"$KAVREL\" completion zsh >_kavrel-cli && zsh -n _kavrel-cli && "
        "zsh -f -c 'fpath=($PWD $fpath); autoload -U compinit; compinit -u -D; "
        "print -r -- $_comps[kavrel-cli]' >offered";
    ASSERT_EQ(runShell(dir.path(), zsh), 0);
    EXPECT_EQ(slurp(dir / "offered"), "_kavrel-cli\n");
}

#endif

}  // namespace
