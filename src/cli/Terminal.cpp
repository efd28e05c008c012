// The half of Terminal.h that both systems share: what an interruption does, the progress line,
// the reading of the key text and its prompt. The system calls under them are TerminalSystem.h's,
// in PosixTerminal.cpp and WindowsTerminal.cpp.

#include "cli/Terminal.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/ProgressLine.h"
#include "cli/TerminalSystem.h"
#include "platform/SaveFile.h"

namespace kavrel::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;  // the signal that asked the job to stop

bool standardOutputWasClosed = false;  // the null device stands in for it

constexpr int kFallbackColumns = 80;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// While the key is typed, the terminal neither echoes it nor edits the line itself; however the
// prompt ends, Ctrl-C and termination included, the terminal gets its settings back, and a stop
// (Ctrl-Z) lends them back to the shell until the program is continued.
class UnseenInput {
public:
    UnseenInput() : keys_(detail::hideInput()) {}
    ~UnseenInput() {
        detail::showInput();
        std::fputc('\n', stderr);
    }
    UnseenInput(const UnseenInput&) = delete;
    UnseenInput& operator=(const UnseenInput&) = delete;

    const detail::EditingKeys& keys() const { return keys_; }

private:
    detail::EditingKeys keys_;
};

[[noreturn]] void failTooLong(const std::string& where) {
    throw std::runtime_error("the key text " + where + " is longer than " +
                             std::to_string(kMaxKeyTextBytes) + " bytes; no key text is that long");
}

// Takes back the last character of `line`: its last byte and, for a UTF-8 character of several
// bytes, the ones before it that belong to it.
void eraseLastCharacter(std::string& line) {
    while (!line.empty()) {
        const auto byte = static_cast<unsigned char>(line.back());
        line.pop_back();
        if ((byte & 0xC0u) != 0x80u) return;  // the first byte of a character
    }
}

// The key typed at a terminal whose own line editing is off: each key as it comes, whatever the
// length of the line. Enter ends the line; the erase key (and Backspace, whichever of DEL and ^H
// the terminal sends) takes back one character, the kill key (Ctrl-U) the whole line; the
// end-of-input key (Ctrl-D; Ctrl-Z too on Windows) on an empty line ends the input, which gives
// an empty key text. Ctrl-C stays the terminal's: it interrupts.
std::string readTypedKey(const detail::EditingKeys& keys) {
    std::string line;
    std::string typed;
    for (;;) {
        typed.clear();
        if (!detail::readTerminal(typed)) {
            if (line.empty()) return line;
            // Half a key is no key: nothing that could be a shortened one goes on.
            throw std::runtime_error(
                "the terminal closed before the key text was ended with Enter; nothing was "
                "opened");
        }
        for (const char c : typed) {
            if (c == '\r' || c == '\n') return line;
            if (c == keys.erase || c == '\x7f' || c == '\b') {
                eraseLastCharacter(line);
            } else if (c == keys.kill) {
                line.clear();
            } else if (c == keys.endOfInput || c == '\x1a') {
                if (line.empty()) return line;
            } else {
                if (line.size() == kMaxKeyTextBytes) failTooLong("typed");
                line.push_back(c);
            }
        }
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
        if (fd == 1) standardOutputWasClosed = true;
        const int opened = detail::openNullDevice(fd == 2);
        if (opened >= 0 && opened != fd) detail::moveDescriptor(opened, fd);
    }
    detail::settleStandardStreams();
}

StreamKind standardOutputKind() {
    return standardOutputWasClosed ? StreamKind::closed : detail::kindOfDescriptor(1);
}

void endByInterruption(int signal) {
    std::fflush(nullptr);
    detail::endBySignal(signal);
}

int interruptingSignal() { return interrupted; }

StreamKind standardInputKind() { return detail::kindOfDescriptor(0); }

unsigned permissionsOfStandardInput() { return detail::permissionsOfDescriptor(0); }

bool showsProgress(bool quiet, bool readsStandardInput, bool writesStandardOutput) {
    if (quiet || !detail::standardErrorIsTerminal()) return false;
    if (readsStandardInput && detail::kindOfDescriptor(0) == StreamKind::terminal) return false;
    return !writesStandardOutput || detail::kindOfDescriptor(1) != StreamKind::terminal;
}

int helpColumns() {
    const int columns = detail::terminalColumns(1);
    return columns > 0 ? columns : kFallbackColumns;
}

TerminalObserver::TerminalObserver(std::string doing, std::string name, bool show)
    : doing_(std::move(doing)),
      name_(std::move(name)),
      drawing_(show && detail::standardErrorIsTerminal()),
      start_(std::chrono::steady_clock::now()) {}

TerminalObserver::~TerminalObserver() { clear(); }

bool TerminalObserver::stopRequested() { return interrupted != 0; }

void TerminalObserver::startFile(std::string name, std::uint64_t before, std::uint64_t total) {
    name_ = std::move(name);
    before_ = before;
    total_ = total;
    done_ = before;
}

void TerminalObserver::progressed(std::uint64_t position, std::uint64_t size) {
    done_ = before_ + position;
    size_ = size;
    if (!drawing_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - *drawn_ < kRedrawInterval) return;
    drawn_ = now;
    draw();
}

void TerminalObserver::draw() {
    Progress progress;
    progress.doing = doing_;
    progress.name = name_;
    progress.done = done_;
    // A size below the position read is no size: a pipe, or a file that grew meanwhile.
    if (total_) {
        progress.total = std::max(*total_, done_);
    } else if (size_ > 0 && size_ >= done_) {
        progress.total = size_;
    }
    progress.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The last column is left alone: a character there makes some terminals wrap the line.
    const int columns = detail::terminalColumns(2);
    const std::size_t room = static_cast<std::size_t>(columns > 1 ? columns : kFallbackColumns) - 1;
    const std::string line = progressLine(progress, room);
    const std::size_t lineColumns = displayColumns(line);
    // What is left of a longer line drawn before is blanked out.
    const std::size_t blanks =
        shownColumns_ > lineColumns ? std::min(shownColumns_, room) - lineColumns : 0;
    std::string shown = "\r" + line;
    shown.append(blanks, ' ');
    printOnStandardError(shown);
    shownColumns_ = lineColumns + blanks;
}

void TerminalObserver::clear() {
    if (shownColumns_ == 0) return;
    std::string blank = "\r";
    blank.append(shownColumns_, ' ');
    printOnStandardError(blank + "\r");
    shownColumns_ = 0;
}

void printOnStandardError(const std::string& text) {
    if (detail::printOnConsole(text)) return;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

std::string readKeyLine(const std::function<std::size_t(char*, std::size_t)>& read,
                        const std::string& where) {
    std::string line;
    char buffer[4096];
    for (;;) {
        const std::size_t count = read(buffer, sizeof buffer);
        if (count == 0) break;
        const std::string_view piece(buffer, count);
        const std::size_t end = piece.find('\n');
        line.append(piece.substr(0, end));
        // Room for a "\r" before the "\n".
        if (line.size() > kMaxKeyTextBytes + 1) failTooLong(where);
        if (end != std::string_view::npos) break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxKeyTextBytes) failTooLong(where);
    return line;
}

std::string readKeyText() {
    if (detail::inputIsTerminal()) {
        std::fputs("Key text: ", stderr);
        std::fflush(stderr);
        std::string key;
        {
            const UnseenInput unseen;  // the terminal gets its settings back before anything else
            key = readTypedKey(unseen.keys());
        }
        return key;
    }
    // One byte at a time from the stream's buffer: nothing after the line is asked for, so a
    // pipe that delivers the line and stays open does not hold the prompt.
    std::streambuf* input = std::cin.rdbuf();
    return readKeyLine(
        [input](char* buffer, std::size_t) -> std::size_t {
            const int c = input->sbumpc();
            if (c == std::char_traits<char>::eof()) return 0;
            buffer[0] = static_cast<char>(c);
            return 1;
        },
        "on standard input");
}

std::size_t readStandardInput(std::span<std::uint8_t> buffer) {
    return detail::readStandardInput(buffer);
}

void writeStandardOutput(std::span<const std::uint8_t> bytes) {
    detail::writeStandardOutput(bytes);
}

std::optional<std::filesystem::path> pathOfStandardInput() { return detail::pathOfStandardInput(); }

}  // namespace kavrel::cli
