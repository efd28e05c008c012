#include "cli/Terminal.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>

namespace kavrel::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) { interrupted = 1; }

constexpr int kBarWidth = 40;

}  // namespace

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
    termios saved{};
    const bool hidden = ::isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hidden) {
        std::fputs("Key text: ", stderr);
        std::fflush(stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string key;
    std::getline(std::cin, key);
    if (hidden) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    if (!key.empty() && key.back() == '\r') key.pop_back();
    return key;
}

}  // namespace kavrel::cli
