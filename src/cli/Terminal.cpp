#include "cli/Terminal.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavrel::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

#ifndef _WIN32
extern "C" void onInterrupt(int) { interrupted = 1; }
#endif

constexpr int kBarWidth = 40;

#ifdef _WIN32

// Ctrl-C and Ctrl-Break while a job runs ask it to stop, as SIGINT does elsewhere.
BOOL WINAPI onConsoleInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    interrupted = 1;
    return TRUE;
}

// The console's input mode from before the key prompt turned its echo off, for the console's
// control handler to put back.
HANDLE promptInput = INVALID_HANDLE_VALUE;
DWORD savedMode = 0;

// Runs on a thread of the system's own when the prompt is interrupted or the console closes:
// gives the echo back and lets the next handler (the system's, which ends the program) run.
BOOL WINAPI restoreConsoleAndEnd(DWORD) {
    SetConsoleMode(promptInput, savedMode);
    const char newline = '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), &newline, 1, &written, nullptr);
    return FALSE;
}

// While the key is typed unseen, the console's echo is off; however the prompt ends, Ctrl-C
// and closing the console included, the echo comes back.
class HiddenInput {
public:
    HiddenInput() {
        SetConsoleCtrlHandler(restoreConsoleAndEnd, TRUE);
        SetConsoleMode(promptInput, savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    ~HiddenInput() {
        SetConsoleMode(promptInput, savedMode);
        SetConsoleCtrlHandler(restoreConsoleAndEnd, FALSE);
        std::fputc('\n', stderr);
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;
};

// Whether standard input is a console whose mode could be read (into savedMode).
bool consoleInput() {
    promptInput = GetStdHandle(STD_INPUT_HANDLE);
    return promptInput != INVALID_HANDLE_VALUE && promptInput != nullptr &&
           GetConsoleMode(promptInput, &savedMode) != 0;
}

#else

// The terminal's settings from before the key prompt turned its echo off, for a signal handler
// to put back.
termios savedTerminal{};

extern "C" void restoreTerminalAndEnd(int signal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    const char newline = '\n';
    (void)!::write(STDERR_FILENO, &newline, 1);
    // Ends the program by the same signal, as it would have ended without this handler.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// While the key is typed unseen, the signals that end the program give the echo back first.
class HiddenInput {
public:
    HiddenInput() {
        struct sigaction action {};
        action.sa_handler = restoreTerminalAndEnd;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < kSignals; ++i) sigaction(kPromptSignals[i], &action, &previous_[i]);
        termios quiet = savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~HiddenInput() {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        for (int i = 0; i < kSignals; ++i) sigaction(kPromptSignals[i], &previous_[i], nullptr);
        std::fputc('\n', stderr);
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

private:
    static constexpr int kSignals = static_cast<int>(std::size(kPromptSignals));
    struct sigaction previous_[kSignals] {};
};

#endif

// The first line of standard input without its "\n"; nothing when more than `limit` bytes come
// before the line ends.
std::optional<std::string> readLine(std::size_t limit) {
    std::string line;
    std::streambuf* input = std::cin.rdbuf();
    for (;;) {
        const int c = input->sbumpc();
        if (c == std::char_traits<char>::eof() || c == '\n') return line;
        if (line.size() == limit) return std::nullopt;
        line.push_back(static_cast<char>(c));
    }
}

}  // namespace

#ifdef _WIN32

void guardStandardStreams() {
    // A standard stream without a handle gets the null device, so that no file a job opens takes
    // its descriptor; standard output then for reading only, so that printing on it fails.
    for (int fd : {0, 1, 2}) {
        if (_get_osfhandle(fd) != -1) continue;
        const int opened = _open("NUL", fd == 2 ? _O_WRONLY : _O_RDONLY);
        if (opened >= 0 && opened != fd) {
            _dup2(opened, fd);
            _close(opened);
        }
    }
    // The key text is read and printed as bytes, its line ending "\n" as elsewhere; in text mode
    // the run-time library would add "\r" and take Ctrl-Z for the end of the input.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

TerminalObserver::TerminalObserver(std::string label)
    : label_(std::move(label)), drawing_(_isatty(_fileno(stderr)) != 0) {
    SetConsoleCtrlHandler(onConsoleInterrupt, TRUE);
}

TerminalObserver::~TerminalObserver() {
    endLine();
    SetConsoleCtrlHandler(onConsoleInterrupt, FALSE);
}

#else

void guardStandardStreams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0) continue;
        const int opened = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
}

TerminalObserver::TerminalObserver(std::string label)
    : label_(std::move(label)), drawing_(::isatty(STDERR_FILENO) == 1) {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

TerminalObserver::~TerminalObserver() {
    endLine();
    std::signal(SIGINT, SIG_DFL);
}

#endif

bool TerminalObserver::stopRequested() { return interrupted != 0; }

bool interruptedByUser() { return interrupted != 0; }

void TerminalObserver::progressed(std::uint64_t position, std::uint64_t size) {
    if (!drawing_) return;
    const int percent = percentage(position, size);
    if (percent == shown_) return;
    shown_ = percent;
    const int filled = percent * kBarWidth / 100;
    char figure[16];
    std::snprintf(figure, sizeof figure, "] %3d%%", percent);
    printOnStandardError("\r" + label_ + " [" + std::string(filled, '#') +
                         std::string(kBarWidth - filled, ' ') + figure);
    lineOpen_ = true;
}

void printOnStandardError(const std::string& text) {
#ifdef _WIN32
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!text.empty() && GetConsoleMode(console, &mode)) {
        // Bytes that are not UTF-8 become U+FFFD rather than vanishing.
        const int size = static_cast<int>(text.size());
        std::wstring wide(static_cast<std::size_t>(
                              MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
                          L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(),
                            static_cast<int>(wide.size()));
        std::fflush(stderr);
        DWORD written = 0;
        WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void TerminalObserver::restart(std::string label) {
    endLine();
    label_ = std::move(label);
    shown_ = -1;
}

void TerminalObserver::endLine() {
    if (!lineOpen_) return;
    std::fputc('\n', stderr);
    lineOpen_ = false;
}

#ifdef _WIN32
std::vector<std::string> commandLineArguments() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) throw std::runtime_error("cannot read the command line");
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        const int length =
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
        if (length > 0) {
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), length, nullptr, nullptr);
        }
        argument.pop_back();  // the terminating zero
        arguments.push_back(std::move(argument));
    }
    LocalFree(wide);
    return arguments;
}
#endif

std::string readKeyText() {
    std::optional<HiddenInput> hidden;
#ifdef _WIN32
    if (consoleInput()) {
#else
    if (::isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
#endif
        std::fputs("Key text: ", stderr);
        std::fflush(stderr);
        hidden.emplace();
    }
    std::optional<std::string> key = readLine(kMaxKeyTextBytes + 1);  // room for a "\r"
    hidden.reset();  // the echo comes back before anything else is said
    if (key && !key->empty() && key->back() == '\r') key->pop_back();
    if (!key || key->size() > kMaxKeyTextBytes) {
        throw std::runtime_error("the key text on standard input is longer than " +
                                 std::to_string(kMaxKeyTextBytes) +
                                 " bytes; no key text is that long");
    }
    return *key;
}

}  // namespace kavrel::cli
