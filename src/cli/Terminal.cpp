// The half of Terminal.h that both systems share: what an interruption does, the progress bar,
// the reading of the key text. The system calls under them are TerminalSystem.h's, in
// PosixTerminal.cpp and WindowsTerminal.cpp.

#include "cli/Terminal.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/TerminalSystem.h"
#include "platform/File.h"

namespace kavrel::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;  // the signal that asked the job to stop

constexpr int kBarWidth = 40;

// While the key is typed unseen, the terminal's echo is off; however the prompt ends, Ctrl-C
// and termination included, the echo comes back.
class HiddenInput {
public:
    HiddenInput() { detail::hideInput(); }
    ~HiddenInput() {
        detail::showInput();
        std::fputc('\n', stderr);
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;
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

namespace detail {

// A first interruption asks the job to stop; a second ends the program at once, with its
// temporary files removed first.
void interrupt(int signal) {
    if (interrupted == 0) {
        interrupted = signal;
        return;
    }
    kavrel::removeTemporaryFiles();
    endFromHandler(signal);
}

}  // namespace detail

void guardStandardStreams() {
    // A standard stream that is not open gets the null device, so that no file a job opens takes
    // its descriptor; standard output then for reading only, so that printing on it fails.
    for (int fd : {0, 1, 2}) {
        if (detail::descriptorOpen(fd)) continue;
        const int opened = detail::openNullDevice(fd == 2);
        if (opened >= 0 && opened != fd) detail::moveDescriptor(opened, fd);
    }
    detail::settleStandardStreams();
}

void endByInterruption(int signal) {
    std::fflush(nullptr);
    detail::endBySignal(signal);
}

TerminalObserver::TerminalObserver(std::string label)
    : label_(std::move(label)), drawing_(detail::standardErrorIsTerminal()) {}

TerminalObserver::~TerminalObserver() { endLine(); }

int interruptingSignal() { return interrupted; }

bool TerminalObserver::stopRequested() { return interrupted != 0; }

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
    if (detail::printOnConsole(text)) return;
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

std::string readKeyText() {
    std::optional<HiddenInput> hidden;
    if (detail::inputIsTerminal()) {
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
