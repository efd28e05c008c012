// The Windows side of Terminal.h: console control handlers, the console's input mode and its
// UTF-16 output, the C run-time's descriptors 0 to 2, the command line in UTF-16. What the
// terminal does is Terminal.cpp's.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/Terminal.h"
#include "cli/TerminalSystem.h"
#include "platform/File.h"

namespace kavrel::cli {
namespace {

// Ctrl-C, Ctrl-Break and closing the console while a job runs ask it to stop, as the signals do
// elsewhere. A console being closed ends the program soon after this returns, whatever it
// says: the temporary files go at once.
BOOL WINAPI onConsoleInterrupt(DWORD event) {
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        kavrel::removeTemporaryFiles();
        return FALSE;
    }
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    detail::interrupt(SIGINT);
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

}  // namespace

InterruptGuard::InterruptGuard() { SetConsoleCtrlHandler(onConsoleInterrupt, TRUE); }

InterruptGuard::~InterruptGuard() { SetConsoleCtrlHandler(onConsoleInterrupt, FALSE); }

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

namespace detail {

void endFromHandler(int signal) { _exit(128 + signal); }

void endBySignal(int signal) { _exit(128 + signal); }

bool descriptorOpen(int fd) { return _get_osfhandle(fd) != -1; }

int openNullDevice(bool forWriting) { return _open("NUL", forWriting ? _O_WRONLY : _O_RDONLY); }

void moveDescriptor(int from, int to) {
    _dup2(from, to);
    _close(from);
}

void settleStandardStreams() {
    // The key text is read and printed as bytes, its line ending "\n" as elsewhere; in text mode
    // the run-time library would add "\r" and take Ctrl-Z for the end of the input.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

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

bool inputIsTerminal() {
    promptInput = GetStdHandle(STD_INPUT_HANDLE);
    return promptInput != INVALID_HANDLE_VALUE && promptInput != nullptr &&
           GetConsoleMode(promptInput, &savedMode) != 0;
}

void hideInput() {
    SetConsoleCtrlHandler(restoreConsoleAndEnd, TRUE);
    SetConsoleMode(promptInput, savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

void showInput() {
    SetConsoleMode(promptInput, savedMode);
    SetConsoleCtrlHandler(restoreConsoleAndEnd, FALSE);
}

}  // namespace detail

}  // namespace kavrel::cli
