// The POSIX side of Terminal.h: signals, termios, descriptors 0 to 2. What the terminal does is
// Terminal.cpp's.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

#include "cli/Terminal.h"
#include "cli/TerminalSystem.h"

namespace kavrel::cli {
namespace {

extern "C" void onInterrupt(int signal) { detail::interrupt(signal); }
constexpr int kInterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The terminal's settings from before the key prompt turned its echo off, for a signal handler
// to put back.
termios savedTerminal{};

extern "C" void restoreTerminalAndEnd(int signal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    const char newline = '\n';
    (void)!::write(STDERR_FILENO, &newline, 1);
    // Ends the program by the same signal, as it would have ended without this handler.
    detail::endFromHandler(signal);
}

// While the key is typed unseen, these signals give the echo back before they end the program;
// the handlers they had are kept here meanwhile.
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kPromptSignalCount = static_cast<int>(std::size(kPromptSignals));
struct sigaction previousPromptActions[kPromptSignalCount] {};

}  // namespace

InterruptGuard::InterruptGuard() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kInterruptingSignals) sigaction(signal, &action, nullptr);
}

InterruptGuard::~InterruptGuard() {
    for (int signal : kInterruptingSignals) std::signal(signal, SIG_DFL);
}

namespace detail {

void endFromHandler(int signal) {
    // The signal is held while its handler runs: it ends the program once the handler returns.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void endBySignal(int signal) {
    endFromHandler(signal);
    _exit(128 + signal);  // should the signal be blocked
}

bool descriptorOpen(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

int openNullDevice(bool forWriting) {
    return ::open("/dev/null", forWriting ? O_WRONLY : O_RDONLY);
}

void moveDescriptor(int from, int to) {
    ::dup2(from, to);
    ::close(from);
}

void settleStandardStreams() {
    // A reader of standard output that has gone makes writing fail (EPIPE), reported as any
    // failure is, instead of ending the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool printOnConsole(const std::string&) {
    // A terminal takes the UTF-8 bytes as they are.
    return false;
}

bool inputIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
}

void hideInput() {
    struct sigaction action {};
    action.sa_handler = restoreTerminalAndEnd;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kPromptSignalCount; ++i) {
        sigaction(kPromptSignals[i], &action, &previousPromptActions[i]);
    }
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
}

void showInput() {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    for (int i = 0; i < kPromptSignalCount; ++i) {
        sigaction(kPromptSignals[i], &previousPromptActions[i], nullptr);
    }
}

}  // namespace detail

}  // namespace kavrel::cli
