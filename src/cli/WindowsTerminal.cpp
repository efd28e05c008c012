// The Windows side of Terminal.h: console control handlers, the console's input mode and its
// UTF-16 input and output, the C run-time's descriptors 0 to 2, the command line in UTF-16. What
// the terminal does is Terminal.cpp's.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/Terminal.h"
#include "cli/TerminalSystem.h"
#include "platform/SaveFile.h"

namespace kavrel::cli {
namespace {

// Closing the console (logging off, shutting down) stands for a hang-up, which Windows has no
// signal for: the program then ends with 128 + 1, as after SIGHUP elsewhere.
constexpr int kConsoleClosed = 1;

// Once a console control handler returns from a close, the system ends the program (after about
// five seconds at the latest). The job gets most of that time to stop by the stop rule.
constexpr DWORD kSettleMilliseconds = 3000;

// Ctrl-C and Ctrl-Break ask the running job to stop, as the signals do elsewhere; closing the
// console does too, and the handler then waits while the job settles its files and the program
// ends itself (endByInterruption). A job that waits for input that never comes has its temporary
// files removed before the system ends the program.
BOOL WINAPI onConsoleInterrupt(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            detail::interrupt(SIGINT);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            detail::interrupt(kConsoleClosed);
            Sleep(kSettleMilliseconds);
            kavrel::removeTemporaryFiles();
            return TRUE;
        default:
            return FALSE;
    }
}

// The console's input mode from before the key prompt turned its echo and line editing off, for
// the console's control handler to put back.
HANDLE promptInput = INVALID_HANDLE_VALUE;
DWORD savedMode = 0;

// A high surrogate read at the end of one ReadConsoleW, waiting for its low half.
wchar_t pendingHighSurrogate = 0;

// Runs on a thread of the system's own when the prompt is interrupted or the console closes:
// gives the console its mode back and ends the program as the interruption does elsewhere (130
// after Ctrl-C).
BOOL WINAPI restoreConsoleAndEnd(DWORD event) {
    SetConsoleMode(promptInput, savedMode);
    const char newline = '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), &newline, 1, &written, nullptr);
    detail::endFromHandler(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT
                                                                              : kConsoleClosed);
    return TRUE;
}

std::string utf8Of(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, length, converted.data(), size, nullptr, nullptr);
    }
    return converted;
}

}  // namespace

InterruptGuard::InterruptGuard() { SetConsoleCtrlHandler(onConsoleInterrupt, TRUE); }

InterruptGuard::~InterruptGuard() { SetConsoleCtrlHandler(onConsoleInterrupt, FALSE); }

std::vector<std::string> commandLineArguments() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) throw std::runtime_error("cannot read the command line");
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8Of(wide[i], lstrlenW(wide[i])));
    LocalFree(wide);
    return arguments;
}

namespace detail {

void endFromHandler(int signal) { _exit(128 + signal); }

void endBySignal(int signal) { _exit(128 + signal); }

// The run-time library gives -2 for a standard stream the program was started without.
bool descriptorOpen(int fd) {
    const intptr_t handle = _get_osfhandle(fd);
    return handle != -1 && handle != -2 && handle != 0;
}

int openNullDevice(bool forWriting) { return _open("NUL", forWriting ? _O_WRONLY : _O_RDONLY); }

void moveDescriptor(int from, int to) {
    _dup2(from, to);
    _close(from);
}

void settleStandardStreams() {
    // The key text is read and printed as bytes, its line ending "\n" as elsewhere; in text mode
    // the run-time library would add "\r" and take Ctrl-Z for the end of the input. The same
    // holds for the bytes of a job that reads standard input or writes standard output.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

StreamKind kindOfDescriptor(int fd) {
    if (!descriptorOpen(fd)) return StreamKind::closed;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK:
            return StreamKind::file;
        case FILE_TYPE_PIPE:
            return StreamKind::pipe;
        case FILE_TYPE_CHAR:
            // A console, or a device such as NUL.
            return GetConsoleMode(handle, &mode) ? StreamKind::terminal : StreamKind::device;
        default:
            return StreamKind::device;
    }
}

unsigned permissionsOfDescriptor(int) {
    // Windows keeps its access in the file's security descriptor, which platform/ gives a new
    // file; the read-only attribute is no reason to make the output read-only.
    return 0666;
}

int terminalColumns(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
    // Lines wrap at the buffer's width; the window may show fewer columns.
    const int window = info.srWindow.Right - info.srWindow.Left + 1;
    return window > 0 && window < info.dwSize.X ? window : info.dwSize.X;
}

bool printOnConsole(const std::string& text) {
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (text.empty() || !GetConsoleMode(console, &mode)) return false;
    // Bytes that are not UTF-8 become U+FFFD rather than vanishing.
    const int size = static_cast<int>(text.size());
    std::wstring wide(
        static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
        L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    std::fflush(stderr);
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return true;
}

std::size_t readStandardInput(std::span<std::uint8_t> buffer) {
    const int count = _read(_fileno(stdin), buffer.data(),
                            static_cast<unsigned>(std::min<std::size_t>(buffer.size(), 1 << 30)));
    if (count < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot read standard input");
    }
    return static_cast<std::size_t>(count);
}

void writeStandardOutput(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1 << 30));
        const int count = _write(_fileno(stdout), bytes.data(), chunk);
        if (count <= 0) {
            throw std::system_error(count < 0 ? errno : EIO, std::generic_category(),
                                    "cannot write to standard output");
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
}

std::optional<std::filesystem::path> pathOfStandardInput() {
    // Only a file on a disk has a path; a pipe or a console has none that opens it again.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin)));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK)
        return std::nullopt;
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
        if (length == 0) return std::nullopt;
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        path.resize(length);  // the length it needs, with its terminating zero
    }
}

bool inputIsTerminal() {
    promptInput = GetStdHandle(STD_INPUT_HANDLE);
    return promptInput != INVALID_HANDLE_VALUE && promptInput != nullptr &&
           GetConsoleMode(promptInput, &savedMode) != 0;
}

EditingKeys hideInput() {
    SetConsoleCtrlHandler(restoreConsoleAndEnd, TRUE);
    // Without line input the console hands over each key as it is typed: its own line editing
    // would end the line at the length of the reader's buffer. Processed input stays, so that
    // Ctrl-C and Ctrl-Break still reach the control handler.
    const DWORD typedKeys =
        (savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) |
        ENABLE_PROCESSED_INPUT;
    SetConsoleMode(promptInput, typedKeys);
    pendingHighSurrogate = 0;
    // The console sends Backspace as ^H; Ctrl-Z ends the input on Windows (Terminal.cpp takes
    // it), Ctrl-D too.
    return EditingKeys{.erase = '\b', .kill = 0x15, .endOfInput = 0x04};
}

bool readTerminal(std::string& typed) {
    wchar_t buffer[1024];
    for (;;) {
        DWORD count = 0;
        if (!ReadConsoleW(promptInput, buffer, static_cast<DWORD>(std::size(buffer)), &count,
                          nullptr)) {
            // Ctrl-C breaks a read off; the control handler ends the program meanwhile.
            if (GetLastError() == ERROR_OPERATION_ABORTED) continue;
            return false;
        }
        if (count == 0) continue;
        std::wstring text;
        if (pendingHighSurrogate != 0) text.push_back(std::exchange(pendingHighSurrogate, 0));
        text.append(buffer, count);
        if (IS_HIGH_SURROGATE(text.back())) {
            pendingHighSurrogate = text.back();
            text.pop_back();
        }
        if (text.empty()) continue;
        typed += utf8Of(text.data(), static_cast<int>(text.size()));
        return true;
    }
}

void showInput() {
    SetConsoleMode(promptInput, savedMode);
    SetConsoleCtrlHandler(restoreConsoleAndEnd, FALSE);
}

}  // namespace detail

}  // namespace kavrel::cli
