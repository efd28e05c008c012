/*
 * Runs the command-line program as a separate process in a temporary folder and judges its pack
 * and unpack commands by exit status, the two output streams and the files left behind. The key
 * that pack prints on standard output is what unpack needs, so the round trips hand it on through
 * standard input or a key file. Where a test must know the archive's exact bytes, it takes them
 * from the reference builder instead of from pack. The tests that need named pipes, signals or a
 * terminal are skipped or left out of the build on Windows.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <thread>

#include "support/CliRunner.h"
#include "support/ReferenceArchive.h"
#include "support/TempDir.h"

namespace {

using namespace testing_support;
using reference::bytesOf;

// Arguments and the names expected in error messages go through the same UTF-8 conversion, so
// names such as "日本" or "Привет.txt" compare byte for byte.
std::string path(const std::filesystem::path& p) { return utf8Name(p); }

// Reads a flat folder into a map from name to content. The map makes the comparison independent of
// the order in which the system lists the folder, and comparing whole maps also catches a file too
// many.
std::map<std::string, Bytes> filesIn(const std::filesystem::path& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files[utf8Name(entry.path().filename())] = readFile(entry.path());
    }
    return files;
}

#ifndef _WIN32
void send(std::ofstream& pipe, const Bytes& bytes) {
    // The flush matters: bytes left in the stream's buffer would not reach the program, and a test
    // waiting for it to process them would wait in vain.
    pipe.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    pipe.flush();
}
#endif

TEST(CliArchiveCommands, PackPrintsTheKeyAloneAndUnpackTakesItFromStdin) {
    TempDir dir;
    std::filesystem::create_directory(dir / "in");
    // Two files get the same content under different names, and another is empty, so that
    // unpacking must restore both copies and a file of no bytes.
    const Bytes same = randomBytes(3000, 4);
    writeFile(dir / "in/Привет.txt", randomBytes(400000, 1));
    writeFile(dir / "in/пусто", Bytes{});
    writeFile(dir / "in" / "one", same);
    writeFile(dir / "in" / "two", same);

    const CliResult packed =
        runCli({"pack", path(dir / "archive"), path(dir / "in/Привет.txt"), path(dir / "in/пусто"),
                path(dir / "in" / "one"), path(dir / "in" / "two"), "--key-length", "9"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    ASSERT_EQ(packed.out.size(), 10u);  // nine digits and the line ending
    const std::string key = packed.out.substr(0, 9);
    EXPECT_EQ(key.find_first_not_of("01"), std::string::npos);
    // The first byte is one more than the number of files: 4 + 1 = 5. The limit of 254 files that
    // another test checks gives 255, the largest value a byte holds.
    EXPECT_EQ(readFile(dir / "archive").front(), 5);  // four files

    std::filesystem::create_directory(dir / "out");
    const CliResult unpacked =
        runCli({"unpack", path(dir / "archive"), path(dir / "out")}, key + "\n");
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_TRUE(unpacked.out.empty());
    EXPECT_EQ(filesIn(dir / "out"), filesIn(dir / "in"));
    EXPECT_TRUE(std::filesystem::exists(dir / "archive"));
}

TEST(CliArchiveCommands, DeleteOptionsTakeEffectOnlyAfterSuccess) {
    TempDir dir;
    writeFile(dir / "a", std::string("first"));
    writeFile(dir / "b", std::string("second"));
    // The archive's folder does not exist, so the job cannot succeed, and the sources must survive
    // although their deletion was asked for.
    const CliResult failedPack = runCli({"pack", path(dir / "missing" / "archive"), path(dir / "a"),
                                         path(dir / "b"), "--delete-sources"});
    EXPECT_EQ(failedPack.status, 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "a") && std::filesystem::exists(dir / "b"));

    const CliResult packed = runCli(
        {"pack", path(dir / "archive"), path(dir / "a"), path(dir / "b"), "--delete-sources"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "a") || std::filesystem::exists(dir / "b"));

    std::filesystem::create_directory(dir / "out");
    if (symlinksWork()) {  // not under wine
        // A link already stands where the second file belongs, which makes unpacking fail, so the
        // archive must stay despite --delete-archive.
        createSymlink(dir / "elsewhere", dir / "out" / "b");
        const CliResult failedUnpack = runCli(
            {"unpack", path(dir / "archive"), path(dir / "out"), "--delete-archive"}, packed.out);
        EXPECT_EQ(failedUnpack.status, 1);
        EXPECT_TRUE(std::filesystem::exists(dir / "archive"));
        // This removes the link itself, clearing the way for the same command to succeed below.
        std::filesystem::remove(dir / "out" / "b");
    }

    const CliResult unpacked = runCli(
        {"unpack", path(dir / "archive"), path(dir / "out"), "--delete-archive"}, packed.out);
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "archive"));
    EXPECT_EQ(filesIn(dir / "out"),
              (std::map<std::string, Bytes>{{"a", bytesOf("first")}, {"b", bytesOf("second")}}));
}

TEST(CliArchiveCommands, FailuresAndUsageMistakesSayWhatWentWrong) {
    TempDir dir;
    writeFile(dir / "a", std::string("first"));
    writeFile(dir / "日本", std::string("name"));
    writeFile(dir / "empty", Bytes{});
    const Bytes archive =
        reference::buildArchive({"a", "b"}, {bytesOf("x"), bytesOf("yyyyyy")}, "110");
    writeFile(dir / "archive", archive);
    // By the layout that the interrupt test relies on, five bytes follow the last file's content.
    // Cutting seven therefore takes those five and the last two of the six "y" bytes.
    writeFile(dir / "cut", Bytes(archive.begin(), archive.end() - 7));
    std::filesystem::create_directory(dir / "out");
    std::vector<std::string> tooMany = {"pack", path(dir / "new")};
    // One file more than the limit. The same path is repeated because only the count matters here.
    for (int i = 0; i < 255; ++i) tooMany.push_back(path(dir / "a"));

    // Each case gives the arguments, the standard input, the expected exit status and a piece of
    // the error text. Status 1 is a job that failed, 2 a mistake in the command line.
    const CliCase cases[] = {
        {tooMany, "", 1, "at most 254"},
        {{"pack", path(dir / "a"), path(dir / "a")}, "", 1, "is the file to pack"},
        {{"pack", path(dir / "new"), path(dir / "日本")}, "", 1, "windows-1251"},
        // A file that cannot be opened fails the job at its turn, once the archive exists.
        {{"pack", path(dir / "partial"), path(dir / "a"), path(dir / "missing")},
         "",
         1,
         path(dir / "missing")},
        {{"pack", path(dir / "new"), path(dir / "a"), "--key-length", "1"}, "", 2, "key length"},
        {{"pack", path(dir / "new"), path(dir.path()) + "/"}, "", 1, "no name"},
        {{"unpack", path(dir / "empty"), path(dir / "out")}, "110\n", 1, "is empty"},
        {{"unpack", path(dir / "cut"), path(dir / "out")}, "110\n", 1, "cut short"},
        {{"unpack", path(dir / "archive"), path(dir / "out")}, "\n", 1, "key text is empty"},
        {{"unpack", path(dir / "missing"), path(dir / "out")}, "110\n", 1, path(dir / "missing")},
        // A folder that is not there is said so, before the key text is read.
        {{"unpack", path(dir / "archive"), path(dir / "newdir")},
         "110\n",
         1,
         "the folder '" + path(dir / "newdir") + "' does not exist"},
        {{"unpack", path(dir / "archive"), path(dir / "a")}, "110\n", 1, "is not a folder"},
        {{"unpak", path(dir / "archive"), path(dir / "out")},
         "110\n",
         2,
         "unknown command 'unpak'; did you mean 'unpack'?"},
        {{"pack", path(dir / "new")}, "", 2, "FILE"},
        {{"unpack", path(dir / "archive")}, "110\n", 2, "FOLDER"},
        {{"unpack", path(dir / "archive"), path(dir / "out"), "--key-length", "6"}, "110\n", 2, ""},
    };
    for (const auto& c : cases) {
        const CliResult result = runCli(c.args, c.input);
        EXPECT_EQ(result.status, c.status) << c.saying << ": " << result.err;
        // An empty piece is found in any text, so the last case checks the status and the empty
        // standard output but not the wording.
        EXPECT_NE(result.err.find(c.saying), std::string::npos) << result.err;
        // A failed job must explain itself in exactly one line; the length of a usage message is
        // left open.
        if (c.status == 1) {
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
        EXPECT_TRUE(result.out.empty()) << result.out;  // no key for a job that failed
    }
    // Several refused pack commands name this archive, and none may leave it behind. The "partial"
    // archive has a name of its own because that job fails only after creating its output.
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
    // This file was also named as the archive to write, so its content shows that the refusal came
    // before any writing.
    EXPECT_EQ(readFile(dir / "a"), bytesOf("first"));
    const CliResult help = runCli({"--help"});
    EXPECT_NE(help.out.find("pack"), std::string::npos);
    EXPECT_NE(help.out.find("unpack"), std::string::npos);
}

TEST(CliArchiveCommands, PackRefusesAPipeItCouldNotReadTwice) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a named pipe in a folder, which Windows does not have";
#else
    // Packing may have to read every file again (a new key drawn); a pipe would then be packed
    // empty, and a named pipe nobody writes to would hold the job for ever.
    TempDir dir;
    // Nobody ever writes to this pipe, so a program that opened it for plain reading would block
    // and the test would not get past the run below.
    ASSERT_EQ(mkfifo((dir / "source").c_str(), 0600), 0);
    // An older archive stands under the output name; the refusal must come before it is replaced.
    writeFile(dir / "backup.kva", std::string("yesterday's archive"));
    const CliResult result = runCli({"pack", path(dir / "backup.kva"), path(dir / "source")});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(path(dir / "source")), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("is not a regular file"), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty());
    EXPECT_EQ(readFile(dir / "backup.kva"), bytesOf("yesterday's archive"));
#endif
}

TEST(CliArchiveCommands, InterruptStopsUnpackingWithTheFilesReadSoFar) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a named pipe in a folder and SIGINT, which Windows does not have";
#else
    TempDir dir;
    const std::string key = "1101";
    const Bytes small = bytesOf("small file"), large = randomBytes(3000, 3);
    const Bytes archive = reference::buildArchive({"small", "large"}, {small, large}, key);
    // Offset of the large file's first byte, counted back from the end: its 3000 bytes and then
    // five more close the archive.
    const std::size_t largeAt = archive.size() - large.size() - 5;
    // A named pipe lets the test decide how much of the archive the program has received when the
    // signal arrives.
    ASSERT_EQ(mkfifo((dir / "archive").c_str(), 0600), 0);
    writeFile(dir / "key", key + "\n");
    std::filesystem::create_directory(dir / "out");
    const pid_t cli = startCli({"unpack", path(dir / "archive"), path(dir / "out")}, dir / "key",
                               dir / "stdout", dir / "stderr");
    ASSERT_GT(cli, 0);
    // Opening a named pipe for writing blocks until a reader opens it, so the program has to be
    // started first.
    std::ofstream pipe(dir / "archive", std::ios::binary);
    send(pipe,
         Bytes(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(largeAt + 1000)));
    // Without this wait the signal could arrive before the program had reached the large file, and
    // the files left behind would vary from run to run.
    waitForBytesWritten(cli, dir / "out", 1000 - 4);  // the last four bytes could begin the marker
    kill(cli, SIGINT);
    send(pipe, Bytes(archive.begin() + static_cast<std::ptrdiff_t>(largeAt + 1000),
                     archive.begin() + static_cast<std::ptrdiff_t>(largeAt + 1500)));
    pipe.close();
    // 130 is 128 plus 2, the number of SIGINT.
    EXPECT_EQ(waitForExit(cli), 130);  // as Ctrl-C ends a program, once its files are settled
    EXPECT_TRUE(privateFilesIn(dir / "out").empty());
    EXPECT_EQ(readFile(dir / "out" / "small"), small);
    // 1000 bytes came before the signal and 500 after it; the expected 1500 show that what still
    // arrives is kept, not dropped.
    EXPECT_EQ(readFile(dir / "out" / "large"), Bytes(large.begin(), large.begin() + 1500));
    EXPECT_NE(slurp(dir / "stderr").find("stopped"), std::string::npos);
#endif
}

#ifndef _WIN32

TEST(CliArchiveCommands, PackDrawsOneProgressLineThatFitsTheTerminal) {
    TempDir dir;
    // The first name has 66 characters, more in UTF-8 bytes. After "packing " it would reach
    // column 74, leaving 5 of the 79 usable columns at width 80, too few for " of 879 KiB", so it
    // must be shortened even there.
    const std::vector<std::string> names = {
        "Годовой-отчёт-бухгалтерии-за-две-тысячи-двадцать-четвёртый-год.pdf",
        "very-long-file-name-of-the-quarterly-results-presentation-final-v2.odp",
        "scan-of-the-signed-contract-with-all-appendices-and-stamps.tiff"};
    std::vector<std::string> args = {"pack", path(dir / "a.kva")};
    for (std::size_t i = 0; i < names.size(); ++i) {
        writeFile(dir / names[i], randomBytes(300000, static_cast<unsigned>(i)));
        args.push_back(path(dir / names[i]));
    }
    for (const unsigned short columns : {80, 50}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        // Standard output is kept off the terminal, so the text shown holds the progress line
        // without the key.
        const TerminalRun run = runOnTerminal(args, columns, {.output = false});
        ASSERT_EQ(run.status, 0) << run.shown;
        EXPECT_EQ(run.out.size(), 7u);  // the key alone on standard output
        const DrawnLine drawn = drawnLine(run.shown);
        // Stops here when nothing was drawn, because the first state is read below.
        ASSERT_FALSE(drawn.states.empty()) << run.shown;
        // One line, redrawn in place: no line break, never into the last column (where some
        // terminals wrap), and cleared at the end.
        EXPECT_EQ(drawn.lineBreaks, 0u) << run.shown;
        EXPECT_LE(drawn.widest, columns - 1u) << run.shown;
        EXPECT_EQ(drawn.shownAtTheEnd, "");
        // It names the file being packed, shortened in the middle, and how far the job is.
        const std::string& first = drawn.states.front();
        EXPECT_TRUE(first.starts_with("packing Годов")) << first;
        EXPECT_NE(first.find("…"), std::string::npos) << first;
        EXPECT_NE(first.find(".pdf"), std::string::npos) << first;
        EXPECT_NE(first.find("% "), std::string::npos) << first;
        // 3 × 300000 = 900000 bytes, and 900000 / 1024 is about 878.9, shown as 879.
        EXPECT_NE(first.find(" of 879 KiB"), std::string::npos) << first;  // of all three files
    }
    // --quiet draws nothing, nor does a job whose standard error is no terminal.
    args.push_back("--quiet");
    const TerminalRun quiet = runOnTerminal(args, 80, {.output = false});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.shown, "");
    // Drops --quiet again, so that the next run is silent only because its standard error is not
    // the terminal.
    args.pop_back();
    const TerminalRun toFile = runOnTerminal(args, 80, {.output = false, .errors = false});
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(toFile.shown, "");
    EXPECT_EQ(toFile.err, "");
}

TEST(CliArchiveCommands, UnpackReadsAnArchiveFromAPipeWithTheKeyFromAFile) {
    TempDir dir;
    writeFile(dir / "a", randomBytes(200000, 4));
    writeFile(dir / "b", std::string("second"));
    ASSERT_EQ(runShell(dir.path(), "\"$KAVREL\" pack p.kva a b >key"), 0);
    std::filesystem::create_directory(dir / "out");
    // The archive occupies standard input here, so the key has to come from a file. That file is
    // pack's redirected output, line ending included. A pipeline's status is that of its last
    // command, here unpack.
    EXPECT_EQ(runShell(dir.path(), "cat p.kva | \"$KAVREL\" unpack - out --key-file key"), 0);
    EXPECT_EQ(filesIn(dir / "out"),
              (std::map<std::string, Bytes>{{"a", readFile(dir / "a")}, {"b", bytesOf("second")}}));
}

#endif

}  // namespace
