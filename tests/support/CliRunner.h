#pragma once

// Runs kavrel-cli as a separate process with a given standard input and captures what it prints.

#ifdef _WIN32
#include <sys/types.h>
#include <windows.h>

#include <map>
#include <mutex>
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace testing_support {

struct CliResult {
    int status = -1;  // the exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// A command line, what it gets on standard input, its exit status and a text its error must hold.
struct CliCase {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string saying;
};

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

#ifdef _WIN32

// The program beside the test program (the build puts both in its bin folder).
inline std::filesystem::path cliProgram() {
    std::wstring name(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    name.resize(length);
    return std::filesystem::path(name).parent_path() / "kavrel-cli.exe";
}

// One argument as the program's start-up code splits the command line again.
inline std::wstring quotedArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(2 * backslashes, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// The processes started and not yet waited for, by their number; tests that start them from
// several threads take the lock.
inline std::map<pid_t, HANDLE>& startedProcesses() {
    static std::map<pid_t, HANDLE> processes;
    return processes;
}
inline std::mutex& startedProcessesLock() {
    static std::mutex lock;
    return lock;
}

// Starts the program with the given (inheritable) handles as its standard streams; a null
// handle leaves that stream closed.
inline pid_t startCliWithHandles(const std::vector<std::string>& args, HANDLE in, HANDLE out,
                                 HANDLE err, const std::filesystem::path& workingFolder = {}) {
    std::wstring commandLine = quotedArgument(cliProgram().native());
    for (const std::string& arg : args) {
        commandLine += L" " + quotedArgument(namePath(arg).native());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &process);
    if (!started) return -1;
    CloseHandle(process.hThread);
    const pid_t pid = static_cast<pid_t>(process.dwProcessId);
    const std::lock_guard lock(startedProcessesLock());
    startedProcesses()[pid] = process.hProcess;
    return pid;
}

// A file opened as a handle a started program inherits.
inline HANDLE inheritableFile(const std::filesystem::path& path, bool writing) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                       writing ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
}

// Starts the program with stdin, stdout and stderr connected to the given files.
inline pid_t startCli(const std::vector<std::string>& args, const std::filesystem::path& input,
                      const std::filesystem::path& output, const std::filesystem::path& errors,
                      const std::filesystem::path& workingFolder = {}) {
    // A program inherits every inheritable handle open at its start: one started from another
    // thread meanwhile must not get these.
    static std::mutex starting;
    const std::lock_guard lock(starting);
    const HANDLE in = inheritableFile(input, false);
    const HANDLE out = inheritableFile(output, true);
    const HANDLE err = inheritableFile(errors, true);
    const pid_t pid = startCliWithHandles(args, in, out, err, workingFolder);
    for (HANDLE handle : {in, out, err}) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    return pid;
}

// The handle of a started process not yet waited for (to end it with TerminateProcess, say).
inline HANDLE processHandle(pid_t pid) {
    const std::lock_guard lock(startedProcessesLock());
    const auto found = startedProcesses().find(pid);
    return found == startedProcesses().end() ? nullptr : found->second;
}

inline int waitForExit(pid_t pid) {
    HANDLE process = nullptr;
    {
        const std::lock_guard lock(startedProcessesLock());
        const auto found = startedProcesses().find(pid);
        if (found == startedProcesses().end()) return -1;
        process = found->second;
        startedProcesses().erase(found);
    }
    DWORD code = 0;
    const bool exited = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
                        GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return exited ? static_cast<int>(code) : -1;
}

#else

// Starts the program (the built kavrel-cli unless another copy is named) with its standard
// streams as `streams` sets them up.
inline pid_t startCliWith(const std::vector<std::string>& args,
                          const std::function<void(posix_spawn_file_actions_t&)>& streams,
                          const std::filesystem::path& program = KAVREL_CLI) {
    std::vector<std::string> all = {program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    streams(actions);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts the program with stdin, stdout and stderr connected to the given files.
inline pid_t startCli(const std::vector<std::string>& args, const std::filesystem::path& input,
                      const std::filesystem::path& output, const std::filesystem::path& errors,
                      const std::filesystem::path& workingFolder = {}) {
    return startCliWith(args, [&](posix_spawn_file_actions_t& actions) {
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (!workingFolder.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        }
    });
}

// The exit status as a shell tells it: 128 + the signal's number for a program a signal ended.
inline int waitForExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a shell command line in `folder`, with KAVREL (exported) standing for the built
// kavrel-cli; its exit status.
// How many bytes the running kavrel-cli `pid` has written of an output in `folder` that has not
// taken its name yet (a file with no name, or its hidden temporary file); -1 while it has none
// open.
inline long long bytesWrittenInto(pid_t pid, const std::filesystem::path& folder) {
    const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    const std::string inFolder = std::filesystem::weakly_canonical(folder).string() + "/";
    std::error_code gone;
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, gone)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
        if (gone || !target.starts_with(inFolder)) continue;
        const std::string name = target.substr(inFolder.size());
        // A file with no name shows as "#INODE (deleted)".
        if (!name.starts_with("#") && name.find(".kavrel-partial-") == std::string::npos) continue;
        const std::uintmax_t size = std::filesystem::file_size(entry.path(), gone);
        if (!gone) return static_cast<long long>(size);
    }
    return -1;
}

// Waits (up to ten seconds) until kavrel-cli `pid` has written at least `size` bytes of an output
// in `folder` that has not taken its name yet.
inline void waitForBytesWritten(pid_t pid, const std::filesystem::path& folder,
                                std::uintmax_t size) {
    for (int i = 0; i < 1000; ++i) {
        if (bytesWrittenInto(pid, folder) >= static_cast<long long>(size)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

inline int runShell(const std::filesystem::path& folder, const std::string& script) {
    const std::string line =
        "cd '" + folder.string() + "' && export KAVREL='" KAVREL_CLI "' && " + script;
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Which standard streams of a program run on a terminal are that terminal; the others are
// files: standard input read from `input`, standard output and error written to `output` and
// `errors` (in a temporary folder when left empty).
struct TerminalStreams {
    bool input = true;
    bool output = true;
    bool errors = true;
    std::filesystem::path inputFile = "/dev/null";
};

// What a program run on a terminal did.
struct TerminalRun {
    int status = -1;          // as waitForExit gives it
    std::string shown;        // every byte it wrote to the terminal
    std::string out, err;     // what it wrote to standard output and error when they were files
    termios settingsAfter{};  // the terminal's settings once it ended
};

// Runs kavrel-cli on a new pseudo-terminal of `columns` columns, which is its controlling
// terminal (so keys typed on it, as Ctrl-C, reach it as they would from a person). Once `cue`
// has been shown and the terminal's echo is off (the program waits for a key), `typed` is
// typed, a piece at a time. Returns when the program has ended; a program that neither ends nor
// reads what is typed is killed after a minute, so that a fault cannot hold the tests.
inline TerminalRun runOnTerminal(const std::vector<std::string>& args, unsigned short columns,
                                 const TerminalStreams& streams = {}, const std::string& cue = {},
                                 const std::string& typed = {}) {
    TempDir io;
    TerminalRun run;
    int terminal = -1, device = -1;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    if (::openpty(&terminal, &device, nullptr, nullptr, &size) != 0) return run;
    std::vector<std::string> all = {KAVREL_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string out = (io / "out").string(), err = (io / "err").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The terminal's own session, with the terminal as its controlling terminal.
        ::setsid();
        ::ioctl(device, TIOCSCTTY, 0);
        const int in = streams.input ? device : ::open(streams.inputFile.c_str(), O_RDONLY);
        const int o = streams.output ? device : ::open(out.c_str(), O_WRONLY | O_CREAT, 0644);
        const int e = streams.errors ? device : ::open(err.c_str(), O_WRONLY | O_CREAT, 0644);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
    std::size_t sent = typed.empty() && cue.empty() ? std::string::npos : 0;
    bool ended = false;
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    auto drain = [&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) {
            run.shown.append(buffer, static_cast<std::size_t>(n));
        }
    };
    while (!ended) {
        pollfd ready{terminal, POLLIN, 0};
        ::poll(&ready, 1, 10);
        drain();
        if (sent != std::string::npos && sent < typed.size() + 1 &&
            run.shown.find(cue) != std::string::npos) {
            termios now{};
            ::tcgetattr(device, &now);
            if (!(now.c_lflag & ECHO)) {
                if (sent == typed.size()) {
                    sent = std::string::npos;
                } else {
                    const std::size_t piece = std::min<std::size_t>(typed.size() - sent, 512);
                    const ssize_t n = ::write(terminal, typed.data() + sent, piece);
                    if (n > 0) sent += static_cast<std::size_t>(n);
                }
            }
        }
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended && std::chrono::steady_clock::now() > giveUp) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ended = true;
        }
    }
    drain();
    ::tcgetattr(device, &run.settingsAfter);
    ::close(terminal);
    ::close(device);
    run.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                     : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    run.out = slurp(io / "out");
    run.err = slurp(io / "err");
    return run;
}

// What a program that draws a line in place left on a terminal, from the bytes it wrote there:
// each state of the line (the text between carriage returns, trailing blanks removed), the
// widest column the cursor reached (a character is a column: the tests' names hold no wide
// ones), the line breaks, and what the line shows at the end.
struct DrawnLine {
    std::vector<std::string> states;
    std::size_t widest = 0;
    std::size_t lineBreaks = 0;
    std::string shownAtTheEnd;
};

inline DrawnLine drawnLine(const std::string& bytes) {
    DrawnLine drawn;
    std::vector<std::string> cells;  // one UTF-8 character each
    std::size_t column = 0;
    std::string state;
    auto endState = [&] {
        while (!state.empty() && state.back() == ' ') state.pop_back();
        if (!state.empty()) drawn.states.push_back(state);
        state.clear();
    };
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead >= 0xF0) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = 3;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        const std::string character = bytes.substr(i, length);
        i += length;
        if (character == "\r") {
            endState();
            column = 0;
        } else if (character == "\n") {
            endState();
            ++drawn.lineBreaks;
            cells.clear();
            column = 0;
        } else {
            if (cells.size() <= column) cells.resize(column + 1, " ");
            cells[column++] = character;
            state += character;
            drawn.widest = std::max(drawn.widest, column);
        }
    }
    endState();
    for (const std::string& cell : cells) drawn.shownAtTheEnd += cell;
    while (!drawn.shownAtTheEnd.empty() && drawn.shownAtTheEnd.back() == ' ') {
        drawn.shownAtTheEnd.pop_back();
    }
    return drawn;
}

#endif

// Runs the program to its end with `input` as its standard input.
inline CliResult runCli(const std::vector<std::string>& args, const std::string& input = "",
                        const std::filesystem::path& workingFolder = {}) {
    TempDir io;
    writeFile(io / "in", input);
    CliResult result;
    result.status = waitForExit(startCli(args, io / "in", io / "out", io / "err", workingFolder));
    result.out = slurp(io / "out");
    result.err = slurp(io / "err");
    return result;
}

}  // namespace testing_support
