// kavrel-cli and the save-file on Windows: jobs run side by side into one folder, a job ended by
// TerminateProcess leaves nothing of its own, read-only files go with a delete option, and a file
// that another program holds is named so before a key is drawn.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/CliRunner.h"
#include "support/ReferenceCipher.h"
#include "support/TempDir.h"

namespace {

using namespace testing_support;

std::string path(const std::filesystem::path& p) { return utf8Name(p); }

// "u1", "3-7.kav": appended piece by piece, as GCC 12 mistakes "u" + std::to_string(n) for an
// overlapping copy.
std::string numbered(const char* head, int number, const char* tail = "") {
    std::string text = head;
    text.append(std::to_string(number)).append(tail);
    return text;
}

// The key text that kavrel-cli printed on its first line.
std::string keyOf(const CliResult& result) {
    return result.out.substr(0, result.out.find_first_of("\r\n"));
}

void setReadOnly(const std::filesystem::path& file, bool readOnly) {
    SetFileAttributesW(file.c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

bool isReadOnly(const std::filesystem::path& file) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Makes every file in `folder` writable again, so that the test's folder can be removed.
void allWritable(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        setReadOnly(entry.path(), false);
    }
}

TEST(CliWindowsSaveFile, ParallelJobsIntoOneFolderAllSucceed) {
    // Four loops of encryptions into one folder at once, every fifth followed by an unpacking
    // into the same folder (each loop its own archive, over the file its last unpacking left):
    // every output is there and right, and nothing else is.
    constexpr int kLoops = 4;
    constexpr int kRuns = 25;
    TempDir dir;
    std::filesystem::create_directory(dir / "d");
    const Bytes data = randomBytes(300000);
    writeFile(dir / "s", data);
    std::vector<std::string> archiveKeys;
    for (int loop = 0; loop < kLoops; ++loop) {
        const std::string name = numbered("u", loop);
        writeFile(dir / name, randomBytes(200000, loop + 2));
        const CliResult packed = runCli({"pack", path(dir / numbered("u", loop, ".kva")),
                                         path(dir / name), "--key-length", "12", "-q"});
        ASSERT_EQ(packed.status, 0) << packed.err;
        archiveKeys.push_back(packed.out);
    }

    std::vector<std::vector<std::string>> keys(kLoops, std::vector<std::string>(kRuns));
    std::vector<std::string> failures(kLoops);
    std::vector<std::thread> loops;
    for (int loop = 0; loop < kLoops; ++loop) {
        loops.emplace_back([&, loop] {
            const std::string archive = path(dir / numbered("u", loop, ".kva"));
            for (int run = 0; run < kRuns; ++run) {
                const std::string output =
                    path(dir / "d" / (numbered("", loop, "-") + numbered("", run, ".kav")));
                const CliResult encrypted = runCli({"encrypt", path(dir / "s"), output, "-q"});
                if (encrypted.status != 0) failures[loop] += encrypted.err;
                keys[loop][run] = keyOf(encrypted);
                if (run % 5 != 4) continue;
                const CliResult unpacked =
                    runCli({"unpack", archive, path(dir / "d"), "-q"}, archiveKeys[loop]);
                if (unpacked.status != 0) failures[loop] += unpacked.err;
            }
        });
    }
    for (std::thread& loop : loops) loop.join();

    for (int loop = 0; loop < kLoops; ++loop) {
        EXPECT_EQ(failures[loop], "");
        const std::string name = numbered("u", loop);
        EXPECT_EQ(readFile(dir / "d" / name), readFile(dir / name));
        for (int run = 0; run < kRuns; ++run) {
            const std::string output = numbered("", loop, "-") + numbered("", run, ".kav");
            EXPECT_EQ(readFile(dir / "d" / output),
                      reference::transformStream(data, keys[loop][run]))
                << output;
        }
    }
    std::size_t names = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "d")) {
        ++names;
    }
    EXPECT_EQ(names, static_cast<std::size_t>(kLoops * kRuns + kLoops));
    EXPECT_TRUE(privateFilesIn(dir / "d").empty());
}

TEST(CliWindowsSaveFile, AJobEndedByTerminateProcessLeavesNothingOfItsOwn) {
    // A job reading from a pipe that is never closed is ended midway by TerminateProcess, as the
    // Task Manager ends a program: the file that stood in for its output goes with it, and a file
    // that had the output's name stays as it was.
    struct Case {
        const char* what;
        std::vector<std::string> args;  // after the command: "-", OUTPUT, ...
        bool outputThere;
    };
    const Case cases[] = {
        {"encrypt, the name free", {"encrypt"}, false},
        {"encrypt over an earlier output", {"encrypt"}, true},
        {"decrypt, the name free", {"decrypt", "--key-file", "key"}, false},
        {"decrypt over an earlier output", {"decrypt", "--key-file", "key"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir / "key", std::string("1101\n"));
        if (c.outputThere) writeFile(dir / "o", std::string("earlier"));
        std::vector<std::string> args = {c.args.front(), "-", path(dir / "o"), "-q"};
        for (std::size_t i = 1; i < c.args.size(); ++i) {
            args.push_back(i == 2 ? path(dir / c.args[i]) : c.args[i]);
        }

        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE reading = nullptr, writing = nullptr;
        ASSERT_TRUE(CreatePipe(&reading, &writing, &inherited, 0));
        SetHandleInformation(writing, HANDLE_FLAG_INHERIT, 0);
        TempDir io;
        const HANDLE out = inheritableFile(io / "out", true);
        const HANDLE err = inheritableFile(io / "err", true);
        const pid_t pid = startCliWithHandles(args, reading, out, err);
        for (HANDLE handle : {reading, out, err}) CloseHandle(handle);
        ASSERT_NE(pid, -1);

        // A block and a half: once the program has taken them, it has written its first block
        // and waits for the rest of the second.
        const Bytes bytes = randomBytes(1536 * 1024);
        DWORD written = 0;
        EXPECT_TRUE(
            WriteFile(writing, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            << slurp(io / "err");
        EXPECT_EQ(privateFilesIn(dir.path()).size(), 1u);
        EXPECT_TRUE(TerminateProcess(processHandle(pid), 1));
        EXPECT_EQ(waitForExit(pid), 1);
        CloseHandle(writing);

        EXPECT_TRUE(privateFilesIn(dir.path()).empty());
        if (c.outputThere) {
            EXPECT_EQ(slurp(dir / "o"), "earlier");
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir / "o"));
        }
    }
}

TEST(CliWindowsSaveFile, ReadOnlyFilesGoWithADeleteOption) {
    // A read-only file is deleted once its output stands in for it, as a file in a folder one may
    // write is elsewhere; the output is read-only as what it was made from.
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(const TempDir&, std::string& input)> prepare;
        std::vector<std::string> gone;
        std::vector<std::string> outputs;
    };
    const Case cases[] = {
        {"encrypt -d",
         [](const TempDir& dir, std::string&) {
             writeFile(dir / "s", randomBytes(100000));
             setReadOnly(dir / "s", true);
             return std::vector<std::string>{"encrypt", path(dir / "s"), path(dir / "o"), "-d"};
         },
         {"s"},
         {"o"}},
        {"decrypt -d",
         [](const TempDir& dir, std::string& input) {
             writeFile(dir / "plain", randomBytes(100000));
             const CliResult encrypted =
                 runCli({"encrypt", path(dir / "plain"), path(dir / "s"), "-q"});
             input = encrypted.out;
             setReadOnly(dir / "s", true);
             return std::vector<std::string>{"decrypt", path(dir / "s"), path(dir / "o"), "-d"};
         },
         {"s"},
         {"o"}},
        {"pack -d, one of three read-only",
         [](const TempDir& dir, std::string&) {
             for (const char* name : {"a", "b", "c"}) writeFile(dir / name, randomBytes(50000));
             setReadOnly(dir / "b", true);
             return std::vector<std::string>{"pack",          path(dir / "o"), path(dir / "a"),
                                             path(dir / "b"), path(dir / "c"), "-d"};
         },
         {"a", "b", "c"},
         {"o"}},
        {"unpack -d",
         [](const TempDir& dir, std::string& input) {
             writeFile(dir / "f", randomBytes(50000));
             const CliResult packed = runCli({"pack", path(dir / "s"), path(dir / "f"), "-q"});
             input = packed.out;
             std::filesystem::create_directory(dir / "out");
             std::filesystem::rename(dir / "f", dir / "plain");
             setReadOnly(dir / "s", true);
             return std::vector<std::string>{"unpack", path(dir / "s"), path(dir / "out"), "-d"};
         },
         {"s"},
         {"out\\f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string input;
        const std::vector<std::string> args = c.prepare(dir, input);
        const CliResult result = runCli(args, input);
        EXPECT_EQ(result.status, 0) << result.err;
        for (const std::string& name : c.gone) EXPECT_FALSE(std::filesystem::exists(dir / name));
        for (const std::string& name : c.outputs) EXPECT_TRUE(isReadOnly(dir / name)) << name;
        EXPECT_TRUE(privateFilesIn(dir.path()).empty());
        allWritable(dir.path());
    }
}

TEST(CliWindowsSaveFile, AFileOpenInAnotherProgramIsNamedSoBeforeAKeyIsDrawn) {
    // Another program holds a file the job would replace (as an editor holds what it shows), or
    // writes a file it would read: the job says so before a key is drawn (or, for decrypt, asked
    // for), and changes nothing.
    TempDir dir;
    std::filesystem::create_directory(dir / "out");
    writeFile(dir / "s", randomBytes(100000));
    writeFile(dir / "f", std::string("packed"));
    const std::string fileKey = runCli({"encrypt", path(dir / "s"), path(dir / "s.kav"), "-q"}).out;
    const std::string archiveKey = runCli({"pack", path(dir / "a.kva"), path(dir / "f"), "-q"}).out;
    std::filesystem::remove(dir / "f");
    struct Case {
        const char* what;
        const char* held;
        bool writing;  // held to be written, not only read
        std::vector<std::string> args;
        std::string input;
        const char* saying;
    };
    const Case cases[] = {
        {"encrypt's output", "o", false, {"encrypt", "s", "o"}, "", "cannot replace '"},
        {"decrypt's output", "o", false, {"decrypt", "s.kav", "o"}, fileKey, "cannot replace '"},
        {"pack's archive", "o", false, {"pack", "o", "s"}, "", "cannot replace '"},
        {"a file to unpack",
         "out\\f",
         false,
         {"unpack", "a.kva", "out"},
         archiveKey,
         "cannot replace '"},
        {"encrypt's source", "s", true, {"encrypt", "s", "new"}, "", "cannot open '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "o", std::string("earlier"));
        writeFile(dir / "out" / "f", std::string("earlier"));
        const Bytes heldBefore = readFile(dir / c.held);
        const HANDLE other =
            CreateFileW((dir / c.held).c_str(), c.writing ? GENERIC_WRITE : GENERIC_READ,
                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        std::vector<std::string> args = {c.args.front()};
        for (std::size_t i = 1; i < c.args.size(); ++i) args.push_back(path(dir / c.args[i]));
        const CliResult result = runCli(args, c.input);
        CloseHandle(other);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");  // no key text drawn
        EXPECT_NE(
            result.err.find(c.saying + path(dir / c.held) + "': it is open in another program"),
            std::string::npos)
            << result.err;
        EXPECT_EQ(readFile(dir / c.held), heldBefore);
        EXPECT_FALSE(std::filesystem::exists(dir / "new"));
        EXPECT_TRUE(privateFilesIn(dir.path()).empty());
        EXPECT_TRUE(privateFilesIn(dir / "out").empty());
    }
}

}  // namespace
