// kavrel-cli when its standard streams let it down: a key text that cannot be printed, a key line
// that never ends or is not there, and a terminal left as it was found.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "support/CliRunner.h"
#include "support/ReferenceArchive.h"
#include "support/ReferenceCipher.h"
#include "support/TempDir.h"

namespace {

using namespace testing_support;
using reference::bytesOf;

// Runs kavrel-cli as a child process with closed, broken, endless or terminal standard streams,
// then checks its exit status, its messages and which files are left. Each platform has its own
// runWith, which captures standard error in a file; the POSIX one lets the test set up the other
// streams through spawn file actions. The terminal tests drive a pseudo-terminal, either directly
// through openpty or through runOnTerminal, and also check what was shown and the settings left
// behind. Files are written anew inside the loops, because a run may delete or replace them.
std::string path(const std::filesystem::path& p) { return p.string(); }

#ifdef _WIN32

// Runs kavrel-cli with standard error in a file and the given handles as standard input and
// output (a null handle: that stream closed).
CliResult runWith(const std::vector<std::string>& args, HANDLE in, HANDLE out) {
    // The error file gets a folder apart from the test's own, so it never turns up among the files
    // a test checks.
    TempDir io;
    const HANDLE err = inheritableFile(io / "err", true);
    CliResult result;
    result.status = waitForExit(startCliWithHandles(args, in, out, err));
    CloseHandle(err);
    // Read after the child has ended, when the message is complete, and before io goes out of
    // scope.
    result.err = slurp(io / "err");
    return result;
}

// Of the four combinations, just the closed output with a delete option is refused up front. A
// broken pipe shows itself when the key is written, so there the encryption runs first and the
// failure comes at printing.
TEST(CliSafety, AKeyTextThatCannotBePrintedFailsAndNothingIsDeleted) {
    TempDir dir;
    writeFile(dir / "empty-input", std::string());
    for (const bool closedOutput : {true, false}) {
        for (const bool deleting : {true, false}) {
            SCOPED_TRACE(std::string(closedOutput ? "closed" : "pipe whose reader has gone") +
                         (deleting ? ", deleting" : ""));
            writeFile(dir / "plain", std::string("secret"));
            std::vector<std::string> command = {"encrypt", path(dir / "plain"), path(dir / "enc")};
            if (deleting) command.push_back("--delete-source");
            HANDLE reader = nullptr;
            HANDLE writer = nullptr;
            // TRUE makes the pipe handles inheritable; without it the child could not use the
            // writer as its standard output.
            SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
            ASSERT_TRUE(CreatePipe(&reader, &writer, &inherited, 0));
            CloseHandle(reader);  // the reader is gone before anything is written
            const HANDLE in = inheritableFile(dir / "empty-input", false);
            const CliResult result = runWith(command, in, closedOutput ? nullptr : writer);
            CloseHandle(in);
            CloseHandle(writer);
            EXPECT_EQ(result.status, 1) << result.err;
            if (closedOutput && deleting) {
                // Refused before anything is read: the key would be lost with the file.
                EXPECT_NE(result.err.find("standard output is closed"), std::string::npos)
                    << result.err;
                EXPECT_NE(result.err.find("nothing was read or deleted"), std::string::npos);
                // No output file shows that the refusal came before the job began, not after an
                // encryption whose key was then lost.
                EXPECT_FALSE(std::filesystem::exists(dir / "enc"));
            } else {
                EXPECT_NE(result.err.find("could not be printed"), std::string::npos)
                    << result.err;
                EXPECT_NE(result.err.find("nothing was deleted"), std::string::npos) << result.err;
            }
            EXPECT_TRUE(std::filesystem::exists(dir / "plain"));
            // The rounds that are not refused may leave an encrypted file; removing it gives each
            // round a free output name.
            std::filesystem::remove(dir / "enc");
        }
    }
}

TEST(CliSafety, AMissingKeyTextIsRefusedBeforeTheOutputIsTouched) {
    TempDir dir;
    writeFile(dir / "enc", std::string("abc"));
    writeFile(dir / "newline", std::string("\n"));
    writeFile(dir / "nothing", std::string());
    // The empty string is not a file name here: its first character is the terminating zero, so it
    // selects the null handle below, a closed standard input.
    for (const char* input : {"newline", "nothing", ""}) {
        SCOPED_TRACE(*input ? input : "closed standard input");
        writeFile(dir / "dec", std::string("kept"));
        const HANDLE in = *input ? inheritableFile(dir / input, false) : nullptr;
        const HANDLE out = inheritableFile(dir / "out", true);
        const CliResult result =
            runWith({"decrypt", path(dir / "enc"), path(dir / "dec")}, in, out);
        if (in != nullptr) CloseHandle(in);
        CloseHandle(out);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("key text is empty"), std::string::npos) << result.err;
        // The earlier content must survive, so the key has to be found missing before the output
        // is opened for writing.
        EXPECT_EQ(readFile(dir / "dec"), Bytes({'k', 'e', 'p', 't'}));
    }
}

#else

// Runs kavrel-cli with standard error in a file and the other streams set up by `streams`.
CliResult runWith(const std::vector<std::string>& args,
                  const std::function<void(posix_spawn_file_actions_t&)>& streams) {
    TempDir io;
    CliResult result;
    // File actions are carried out in the child in the order they were added, so standard error
    // goes to the file last, whatever the caller's set-up did before. The lambda itself runs in
    // the test process and just records the actions; addopen copies the path, so the temporary
    // string need not outlive the call.
    result.status = waitForExit(startCliWith(args, [&](posix_spawn_file_actions_t& actions) {
        streams(actions);
        posix_spawn_file_actions_addopen(&actions, 2, (io / "err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }));
    result.err = slurp(io / "err");
    return result;
}

// The ways standard output can fail to take the key text.
struct LostOutput {
    const char* what;
    // The second argument is the write end of a pipe whose read end is already closed; the set-ups
    // that need no pipe ignore it.
    std::function<void(posix_spawn_file_actions_t&, int pipeWriteEnd)> setUp;
    // A device or nothing, which can keep no key: refused before anything is read when the job
    // would delete.
    bool keepsNothing;
};

const LostOutput kLostOutputs[] = {
    {"a full disk",
     [](posix_spawn_file_actions_t& a, int) {
         // Opening /dev/full succeeds and each write to it fails with "no space left", so the
         // error appears at the write and not at the open.
         posix_spawn_file_actions_addopen(&a, 1, "/dev/full", O_WRONLY, 0);
     },
     true},
    {"a closed standard output",
     [](posix_spawn_file_actions_t& a, int) { posix_spawn_file_actions_addclose(&a, 1); }, true},
    {"a pipe whose reader has gone",
     [](posix_spawn_file_actions_t& a, int pipeWriteEnd) {
         // A pipe looks usable until something is written to it, hence the false below: even a
         // deleting job is not refused, but fails when it prints the key.
         posix_spawn_file_actions_adddup2(&a, pipeWriteEnd, 1);
     },
     false},
};

TEST(CliSafety, AKeyTextThatCannotBePrintedFailsAndNothingIsDeleted) {
    TempDir dir;
    for (const LostOutput& lost : kLostOutputs) {
        for (const bool deleting : {true, false}) {
            SCOPED_TRACE(std::string(lost.what) + (deleting ? ", deleting" : ""));
            writeFile(dir / "plain", std::string("keep me"));
            writeFile(dir / "a", std::string("keep me too"));
            std::vector<std::vector<std::string>> commands = {
                {"encrypt", path(dir / "plain"), path(dir / "enc")},
                {"pack", path(dir / "archive"), path(dir / "plain"), path(dir / "a")}};
            // Both variants get exactly one extra option. The one without deletion asks for a
            // 6-character key, so the job is otherwise an ordinary one.
            commands[0].push_back(deleting ? "--delete-source" : "--key-length=6");
            commands[1].push_back(deleting ? "--delete-sources" : "--key-length=6");
            // For example, the full disk with deletion gives true and true, a refusal up front;
            // the broken pipe with deletion gives true and false, so the job runs and fails at
            // printing.
            const bool refused = deleting && lost.keepsNothing;
            for (const auto& command : commands) {
                // Both outputs go before each command, so a file found afterwards was written by
                // that command and not by an earlier one.
                std::filesystem::remove(dir / "enc");
                std::filesystem::remove(dir / "archive");
                int ends[2];
                // Each command needs a new pipe, since both ends are closed again by the end of
                // its turn.
                ASSERT_EQ(::pipe(ends), 0);
                ::close(ends[0]);  // the reader is gone before anything is written
                const CliResult result = runWith(command, [&](posix_spawn_file_actions_t& a) {
                    posix_spawn_file_actions_addopen(&a, 0, "/dev/null", O_RDONLY, 0);
                    lost.setUp(a, ends[1]);
                });
                ::close(ends[1]);
                EXPECT_EQ(result.status, 1) << command[0] << ": " << result.err;
                if (refused) {
                    EXPECT_NE(result.err.find("the key text must go where it can be kept"),
                              std::string::npos)
                        << result.err;
                    EXPECT_NE(result.err.find("nothing was read or deleted"), std::string::npos);
                    // The output stands first after "pack" but second after "encrypt", where the
                    // source comes before it.
                    const std::string& output = command[0] == "pack" ? command[1] : command[2];
                    EXPECT_FALSE(std::filesystem::exists(output));  // nothing was read
                } else {
                    EXPECT_NE(result.err.find("key text could not be printed"),
                              std::string::npos)
                        << result.err;
                    EXPECT_NE(result.err.find("nothing was deleted"), std::string::npos);
                }
                EXPECT_EQ(readFile(dir / "plain"), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
                EXPECT_TRUE(std::filesystem::exists(dir / "a"));
            }
            // A refused round wrote no archive, so there is nothing to look into.
            if (refused) continue;
            // A closed standard output is not taken over by a file the job writes.
            const Bytes archive = readFile(dir / "archive");
            // This is the archive of the pack command, which runs last. Opening a file takes the
            // lowest free descriptor, so with descriptor 1 closed the archive could become
            // standard output itself and receive the key text among its bytes.
            ASSERT_FALSE(archive.empty());
            EXPECT_EQ(archive[0], 3);
        }
    }
}

// Three ways of having no key: a line with nothing on it, an input that ends at once, and a closed
// descriptor. All must lead to the same message.
TEST(CliSafety, DecryptionWithoutAKeyLeavesAnExistingOutputAsItWas) {
    TempDir dir;
    writeFile(dir / "enc", std::string("some encrypted bytes"));
    writeFile(dir / "empty", Bytes{});
    const std::function<void(posix_spawn_file_actions_t&)> inputs[] = {
        [&](posix_spawn_file_actions_t& a) {
            // Runs in the test process while the actions are being collected, so the file is there
            // before the child opens it. Both runs of a round call this again, which just rewrites
            // the same line break.
            writeFile(dir / "newline", std::string("\n"));
            posix_spawn_file_actions_addopen(&a, 0, (dir / "newline").c_str(), O_RDONLY, 0);
        },
        [](posix_spawn_file_actions_t& a) {
            posix_spawn_file_actions_addopen(&a, 0, "/dev/null", O_RDONLY, 0);
        },
        [](posix_spawn_file_actions_t& a) { posix_spawn_file_actions_addclose(&a, 0); },
    };
    for (const auto& input : inputs) {
        writeFile(dir / "dec", std::string("precious"));
        const CliResult result = runWith({"decrypt", path(dir / "enc"), path(dir / "dec")}, input);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find("key text is empty"), std::string::npos) << result.err;
        EXPECT_EQ(readFile(dir / "dec"), Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));

        // An empty source needs no key: it still gives an empty output.
        const CliResult empty = runWith({"decrypt", path(dir / "empty"), path(dir / "dec")}, input);
        EXPECT_EQ(empty.status, 0) << empty.err;
        // The output still held "precious" from the refused run, so an empty file shows that it
        // was really replaced and not merely left alone.
        EXPECT_TRUE(readFile(dir / "dec").empty());
    }
}

// /dev/zero delivers zero bytes without end and never a line break, so reading stops only if the
// program sets a bound of its own: 16777216 bytes, which is 16 * 1024 * 1024.
TEST(CliSafety, AnEndlessKeyLineIsCutOffWithAClearMessage) {
    TempDir dir;
    writeFile(dir / "enc", std::string("abc"));
    const CliResult result =
        runWith({"decrypt", path(dir / "enc"), path(dir / "dec")},
                [](auto& a) { posix_spawn_file_actions_addopen(&a, 0, "/dev/zero", O_RDONLY, 0); });
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("longer than 16777216 bytes"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "dec"));
}

// Ctrl-C, Ctrl-\ (SIGQUIT) or a termination while the key is typed unseen gives the terminal its
// echo and line editing back.
TEST(CliSafety, TheTerminalGetsItsEchoBackWhenThePromptIsInterrupted) {
    for (const int signal : {SIGINT, SIGTERM, SIGQUIT}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        writeFile(dir / "enc", std::string("abc"));
        int terminal = -1, device = -1;
        // The parent keeps the device side open as well as handing it to the child, so it can read
        // the settings before, during and after the child's life.
        ASSERT_EQ(::openpty(&terminal, &device, nullptr, nullptr, nullptr), 0);
        termios before{};
        ASSERT_EQ(tcgetattr(device, &before), 0);
        // If the echo were off from the start, finding it on at the end would not show that the
        // program had restored it.
        ASSERT_TRUE(before.c_lflag & ECHO);

        TempDir io;
        const pid_t pid =
            startCliWith({"decrypt", path(dir / "enc"), path(dir / "dec")},
                         [&](posix_spawn_file_actions_t& actions) {
                             posix_spawn_file_actions_adddup2(&actions, device, 0);
                             // Standard error goes to a file and not to the terminal, so the loop
                             // below can look for the prompt there.
                             posix_spawn_file_actions_addopen(&actions, 2, (io / "err").c_str(),
                                                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
                         });
        ASSERT_GT(pid, 0);

        // Waits until the prompt is out and the echo is off, then interrupts.
        termios during{};
        // Waits at most 500 * 10 ms, about 5 seconds. Both conditions matter: a signal sent while
        // the echo is still on would find nothing to restore and test nothing.
        for (int i = 0; i < 500; ++i) {
            tcgetattr(device, &during);
            if (slurp(io / "err").find("Key text:") != std::string::npos &&
                !(during.c_lflag & ECHO)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(during.c_lflag & ECHO);
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The child must die of the signal itself, not exit with a status of its own, so that
        // whoever started it can see it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);

        termios after{};
        ASSERT_EQ(tcgetattr(device, &after), 0);
        EXPECT_TRUE(after.c_lflag & ECHO);
        EXPECT_TRUE(after.c_lflag & ICANON);
        EXPECT_FALSE(std::filesystem::exists(dir / "dec"));
        ::close(terminal);
        ::close(device);
    }
}

TEST(CliTerminal, AKeyTypedAtTheTerminalIsReadWholeAndEditedAsTheTerminalWould) {
    TempDir dir;
    const Bytes data = randomBytes(200000, 9);
    writeFile(dir / "plain", data);
    // A key longer than the 4095 characters a terminal's own line editing takes.
    const CliResult encrypted =
        runCli({"encrypt", path(dir / "plain"), path(dir / "long.kav"), "--key-length", "5000"});
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    // Takes the 5000 key characters and leaves out the line break printed after them.
    const std::string longKey = encrypted.out.substr(0, 5000);
    const Bytes longEncrypted = readFile(dir / "long.kav");
    struct Case {
        const char* what;
        // The bytes as the keyboard sends them, with \r for Enter. Some literals are split because
        // a hex escape swallows every hex digit after it: "\x7f" followed directly by "0" would be
        // read as one escape.
        std::string typed;
        std::string key;  // the key the output must have been decrypted with
        int status;
        bool deleting;
    };
    // In "1x", DEL, "0" the x is erased and 10 remains. Ctrl-U drops 0110, leaving 11. The
    // Cyrillic letter is two bytes in UTF-8, and one DEL must remove both, so 1 and 01 give 101.
    // Ctrl-D after 10 does not end the line, so the 1 still counts; on an empty line it ends the
    // input and the key is empty. 130 is 128 + 2, the shell's number for a process ended by
    // SIGINT.
    const Case cases[] = {
        {"a pasted 5000-character key", longKey + "\r", longKey, 0, true},
        {"Backspace (DEL)",
         "1x\x7f"
         "0\r",
         "10", 0, false},
        {"Backspace (^H)",
         "1x\b"
         "01\r",
         "101", 0, false},
        {"Ctrl-U",
         "0110\x15"
         "11\r",
         "11", 0, false},
        {"Backspace after a Cyrillic letter",
         "1\xd0\xb6\x7f"
         "01\r",
         "101", 0, false},
        {"Ctrl-D within the line",
         "10\x04"
         "1\r",
         "101", 0, false},
        {"Ctrl-D on an empty line", "\x04", "", 1, false},
        {"Ctrl-C", "10\x03", "", 130, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool longOne = c.key == longKey;
        // With the short keys the source is plain random data, never encrypted: decryption
        // transforms any bytes under any key, and the result is compared with the reference
        // transform.
        writeFile(dir / "enc", longOne ? longEncrypted : data);
        std::filesystem::remove(dir / "dec");
        std::vector<std::string> args = {"decrypt", path(dir / "enc"), path(dir / "dec")};
        if (c.deleting) args.push_back("--delete-source");
        const TerminalRun run = runOnTerminal(args, 80, {.output = false}, "Key text:", c.typed);
        EXPECT_EQ(run.status, c.status) << run.shown;
        if (c.status == 0) {
            // A wrongly edited key would still end with status 0 but give other bytes, so this
            // comparison is what proves which key was read.
            EXPECT_EQ(readFile(dir / "dec"),
                      longOne ? data : reference::transformStream(data, c.key));
            // The source must be gone exactly when deletion was asked for; the failing branch
            // below expects it to stay even then, as in the Ctrl-C case.
            EXPECT_EQ(std::filesystem::exists(dir / "enc"), !c.deleting);
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir / "dec"));
            EXPECT_TRUE(std::filesystem::exists(dir / "enc"));
        }
        if (c.status == 1) {
            EXPECT_NE(run.shown.find("key text is empty"), std::string::npos) << run.shown;
        }
        // Nothing typed was echoed, and the terminal is as it was.
        EXPECT_EQ(run.shown.find("0110"), std::string::npos);
        EXPECT_TRUE(run.settingsAfter.c_lflag & ECHO);
        EXPECT_TRUE(run.settingsAfter.c_lflag & ICANON);
    }
}

TEST(CliTerminal, TheHelpStartsWithItsUsageAndFitsTheTerminal) {
    for (const unsigned short columns : {50, 80}) {
        // The element type is spelled out because a range-for cannot deduce it from bare nested
        // braces.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--help"}, std::vector<std::string>{"pack", "-h"}}) {
            SCOPED_TRACE(args.front() + " on " + std::to_string(columns) + " columns");
            const TerminalRun run = runOnTerminal(args, columns);
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(run.shown.starts_with("Usage: kavrel-cli ")) << run.shown;
            std::size_t lines = 0;
            // The terminal turns each line feed into \r\n, so lines are split there. With
            // "ab\r\ncd", the first line ends at 2 and the next starts at 4; a last line without a
            // break ends at the size of the text, and start then passes it and ends the loop.
            for (std::size_t start = 0; start < run.shown.size(); ++lines) {
                std::size_t end = run.shown.find("\r\n", start);
                if (end == std::string::npos) end = run.shown.size();
                EXPECT_LE(end - start, columns) << run.shown.substr(start, end - start);
                start = end + 2;
            }
            // Guards against a nearly empty help text, which would pass the width check trivially.
            EXPECT_GT(lines, 10u);
        }
    }
}

// Encrypted bytes are not typed, as gzip and tar will not read compressed data from a terminal.
TEST(CliTerminal, CipherTextIsNotReadFromATerminal) {
    TempDir dir;
    // The key comes from a file, so neither command has a reason to ask for it at the terminal,
    // and the refusal must be about the encrypted input.
    writeFile(dir / "key", std::string("1101\n"));
    std::filesystem::create_directory(dir / "out");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"decrypt", "-", path(dir / "plain"), "--key-file",
                                   path(dir / "key")},
          std::vector<std::string>{"unpack", "-", path(dir / "out"), "--key-file",
                                   path(dir / "key")}}) {
        SCOPED_TRACE(args.front());
        // Standard input alone stays on the terminal; the message is therefore looked for in
        // run.err and not in run.shown.
        const TerminalRun run = runOnTerminal(args, 80, {.output = false, .errors = false});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("is standard input, which is a terminal"), std::string::npos)
            << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "plain"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

TEST(CliTerminal, AJobWritingToTheTerminalDrawsNoProgressIntoIt) {
    TempDir dir;
    // The same reference transform serves in both directions, so applying it to the plain text
    // yields a file that decrypts with 1101.
    writeFile(dir / "enc", reference::transformStream(bytesOf("plain text"), "1101"));
    writeFile(dir / "key", std::string("1101\n"));
    const TerminalRun run =
        runOnTerminal({"decrypt", path(dir / "enc"), "-", "--key-file", path(dir / "key")}, 80);
    EXPECT_EQ(run.status, 0);
    // An exact comparison, so a single progress character or notice on the terminal would fail it.
    // The text has no line break, which the terminal would have changed to \r\n.
    EXPECT_EQ(run.shown, "plain text");
}

#endif

}  // namespace
