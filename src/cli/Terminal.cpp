#include "cli/Terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace kavrel::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) { interrupted = 1; }

constexpr int kBarWidth = 40;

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

bool TerminalObserver::stopRequested() { return interrupted != 0; }

void TerminalObserver::progressed(std::uint64_t position, std::uint64_t size) {
    if (!drawing_) return;
    const int percent = percentage(position, size);
    if (percent == shown_) return;
    shown_ = percent;
    const int filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_.c_str(), std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, ' ').c_str(), percent);
    std::fflush(stderr);
    lineOpen_ = true;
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

std::string readKeyText() {
    std::optional<HiddenInput> hidden;
    if (::isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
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
