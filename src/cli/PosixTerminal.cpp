// The POSIX side of Terminal.h: signals, termios, descriptors 0 to 2. What the terminal does is
// Terminal.cpp's.

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <system_error>

#include "cli/Terminal.h"
#include "cli/TerminalSystem.h"

namespace kavrel::cli {
namespace {

extern "C" void onInterrupt(int signal) { detail::interrupt(signal); }
constexpr int kInterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The terminal's settings from before the key prompt turned its echo and line editing off, for a
// signal handler to put back, and the prompt's own, for a handler to set again.
termios savedTerminal{};
termios promptTerminal{};

// Whether the terminal is the program's to set: it is not its controlling terminal, or the
// program's process group is the terminal's foreground one. A program in the background leaves
// the terminal to the shell that has it.
bool terminalIsOurs() {
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground < 0 || foreground == getpgrp();
}

extern "C" void restoreTerminalAndEnd(int signal) {
    if (terminalIsOurs()) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    const char newline = '\n';
    (void)!::write(STDERR_FILENO, &newline, 1);
    // Ends the program by the same signal, as it would have ended without this handler.
    detail::endFromHandler(signal);
}

// Continued (`fg`): what is typed is hidden again and passed on key by key, as when the prompt
// began. Continued in the background (`bg`), the program leaves the terminal as the shell has it;
// its next read stops it (SIGTTIN) until it is brought to the foreground.
extern "C" void hideInputAgain(int) {
    const int savedErrno = errno;
    if (terminalIsOurs()) tcsetattr(STDIN_FILENO, TCSANOW, &promptTerminal);
    errno = savedErrno;
}

// Ctrl-Z (SIGTSTP), or reading or setting the terminal from the background (SIGTTIN, SIGTTOU):
// the shell gets its terminal back as it was before the prompt, and the program stops as it
// would have stopped without this handler. Whatever was typed and not yet read is thrown away,
// as the terminal itself does on Ctrl-Z, so that no part of the key reaches the shell.
extern "C" void restoreTerminalAndStop(int signal) {
    const int savedErrno = errno;
    if (terminalIsOurs()) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    struct sigaction stopping {};
    stopping.sa_handler = SIG_DFL;
    sigemptyset(&stopping.sa_mask);
    struct sigaction ours {};
    sigaction(signal, &stopping, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // The signal is held while its handler runs: let through, it stops the program, which goes
    // on from here once continued (SIGCONT).
    ::raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    pthread_sigmask(SIG_BLOCK, &only, nullptr);
    sigaction(signal, &ours, nullptr);
    // The system drops a stop signal to a program that no shell could continue (its process group
    // orphaned): the prompt then simply goes on. SIGCONT's own handler runs after this one.
    hideInputAgain(signal);
    errno = savedErrno;
}

// While the key is typed unseen, these signals give the terminal its settings back before they
// end or stop the program, and a continued program hides the input again; the handlers they had
// are kept here meanwhile.
struct PromptSignal {
    int signal;
    void (*handler)(int);
};
constexpr PromptSignal kPromptSignals[] = {
    {SIGINT, restoreTerminalAndEnd},   {SIGTERM, restoreTerminalAndEnd},
    {SIGHUP, restoreTerminalAndEnd},   {SIGQUIT, restoreTerminalAndEnd},
    {SIGTSTP, restoreTerminalAndStop}, {SIGTTIN, restoreTerminalAndStop},
    {SIGTTOU, restoreTerminalAndStop}, {SIGCONT, hideInputAgain},
};
constexpr int kPromptSignalCount = static_cast<int>(std::size(kPromptSignals));
struct sigaction previousPromptActions[kPromptSignalCount] {};

// All of them, held while the prompt's handlers and settings change, and in each of its
// handlers, so that none runs in the middle of another.
sigset_t promptSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const PromptSignal& prompt : kPromptSignals) sigaddset(&set, prompt.signal);
    return set;
}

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
    // SIGQUIT would leave a core dump, and with it the key text in memory: the program ends by it
    // as by a termination signal, with no core.
    if (signal == SIGQUIT) {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    }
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
    // A reader of standard output that has gone makes writing fail (EPIPE), and a file-size limit
    // (ulimit -f) makes it fail with EFBIG: either is reported as any failure is and the job's
    // files are settled, instead of the program ending without a word.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

StreamKind kindOfDescriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return StreamKind::closed;
    if (S_ISREG(info.st_mode)) return StreamKind::file;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return StreamKind::pipe;
    if (::isatty(fd) == 1) return StreamKind::terminal;
    return StreamKind::device;
}

unsigned permissionsOfDescriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0666;
    return static_cast<unsigned>(info.st_mode) & 0777u;
}

int terminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

bool printOnConsole(const std::string&) {
    // A terminal takes the UTF-8 bytes as they are.
    return false;
}

std::size_t readStandardInput(std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "cannot read standard input");
        }
    }
}

void writeStandardOutput(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(),
                                    "cannot write to standard output");
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
}

std::optional<std::filesystem::path> pathOfStandardInput() {
    // Opens the pipe itself, or the file anew from its start.
    return std::filesystem::path("/dev/stdin");
}

bool inputIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
}

EditingKeys hideInput() {
    // Without canonical mode the terminal passes every key on as it comes: its line editing
    // holds at most 4095 characters and drops the rest, which would cut a long key short. The
    // signal keys (Ctrl-C, Ctrl-Z) stay the terminal's.
    promptTerminal = savedTerminal;
    promptTerminal.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    promptTerminal.c_cc[VMIN] = 1;
    promptTerminal.c_cc[VTIME] = 0;

    const sigset_t held = promptSignalSet();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &held, &before);
    struct sigaction action {};
    action.sa_mask = held;
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kPromptSignalCount; ++i) {
        const PromptSignal& prompt = kPromptSignals[i];
        sigaction(prompt.signal, nullptr, &previousPromptActions[i]);
        // A stop signal that the program was started to ignore stays ignored.
        if (previousPromptActions[i].sa_handler == SIG_IGN &&
            prompt.handler == restoreTerminalAndStop) {
            continue;
        }
        action.sa_handler = prompt.handler;
        sigaction(prompt.signal, &action, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Let through, so that a program in the background stops here (SIGTTOU) until `fg` gives
    // it the terminal, rather than setting the shell's.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &promptTerminal);

    EditingKeys keys;
    const auto key = [](cc_t c, char otherwise) {
        return c == _POSIX_VDISABLE ? otherwise : static_cast<char>(c);
    };
    keys.erase = key(savedTerminal.c_cc[VERASE], keys.erase);
    keys.kill = key(savedTerminal.c_cc[VKILL], keys.kill);
    keys.endOfInput = key(savedTerminal.c_cc[VEOF], keys.endOfInput);
    return keys;
}

bool readTerminal(std::string& typed) {
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count > 0) {
            typed.append(buffer, static_cast<std::size_t>(count));
            return true;
        }
        if (count < 0 && errno == EINTR) continue;
        return false;
    }
}

void showInput() {
    // Held meanwhile, so that no handler finds the terminal given back and hides the input again.
    // A program in the background (stopped and continued by `bg` right after Enter) has its
    // settings given back already, and leaves the shell's terminal alone.
    const sigset_t held = promptSignalSet();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &held, &before);
    if (terminalIsOurs()) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    for (int i = 0; i < kPromptSignalCount; ++i) {
        sigaction(kPromptSignals[i].signal, &previousPromptActions[i], nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace detail

}  // namespace kavrel::cli
