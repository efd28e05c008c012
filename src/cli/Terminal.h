#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cipher/Job.h"

namespace kavrel::cli {

// While a command runs: Ctrl-C, Ctrl-\ (SIGQUIT), a termination signal (SIGTERM) and a hang-up
// (SIGHUP) — on Windows Ctrl-C, Ctrl-Break and closing the console — ask the job to stop before
// its next block, as Stop does on a screen, so that it settles its files as any stopped job does
// (the temporary ones removed). A second one ends the program at once, its temporary files
// removed first: a job that waits for input that never comes can still be ended.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// The signal that asked the running command to stop (SIGINT for a Windows console's Ctrl-C or
// Ctrl-Break, 1 as for a hang-up when its console is closed); 0 when none did.
int interruptingSignal();

// Ends the program as that signal would have ended it, so that a shell sees 128 + its number
// (130 for Ctrl-C) and a loop around kavrel-cli stops too. SIGQUIT ends it as SIGTERM does,
// without a core dump (which would hold the key text).
[[noreturn]] void endByInterruption(int signal);

// What a standard stream is open on.
enum class StreamKind {
    terminal,  // a terminal or console
    file,      // a regular file on a disk
    pipe,      // a pipe or a socket: what is written goes on to a reader
    device,    // anything else: /dev/null, another device
    closed,    // closed when the program started (the null device stands in for it)
};

// What standard output and standard input are.
StreamKind standardOutputKind();
StreamKind standardInputKind();

// The permission bits (0777 at most) of the file standard input is, for an output made from it;
// 0666 when it is no file (a pipe), as for a file a shell creates.
unsigned permissionsOfStandardInput();

// Observer of a command-line job: an interruption (InterruptGuard) asks it to stop, as the Stop
// button does on a screen, and it draws one progress line on standard error when that is a
// terminal: the name of the file at work (shortened in the middle to fit), the percentage, the
// bytes done of all, the speed and the time left, redrawn in place at most ten times a second,
// never wider than the terminal, and cleared at the end.
class TerminalObserver : public JobObserver {
public:
    // `doing` says what the job does ("encrypting"), `name` what it works on. Draws nothing when
    // `show` is false or standard error is no terminal.
    TerminalObserver(std::string doing, std::string name, bool show);
    ~TerminalObserver() override;
    TerminalObserver(const TerminalObserver&) = delete;
    TerminalObserver& operator=(const TerminalObserver&) = delete;

    bool stopRequested() override;
    void progressed(std::uint64_t position, std::uint64_t size) override;

    // One line for a job over several files: the file `name` starts, after `before` bytes of
    // the job, which has `total` bytes in all; positions reported from now on are within it.
    void startFile(std::string name, std::uint64_t before, std::uint64_t total);

    // Clears the line (a message that follows starts on a clean line).
    void clear();

private:
    void draw();

    std::string doing_;
    std::string name_;
    bool drawing_;
    std::uint64_t before_ = 0;
    std::optional<std::uint64_t> total_;  // of a job over several files
    std::uint64_t done_ = 0;
    std::uint64_t size_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::optional<std::chrono::steady_clock::time_point> drawn_;
    std::size_t shownColumns_ = 0;  // of the line on the terminal now
};

// Whether a job shows its progress line: not with --quiet, not when standard error is no
// terminal, and not when the job reads what is typed at the terminal or writes its output there
// (the line would be drawn into them).
bool showsProgress(bool quiet, bool readsStandardInput, bool writesStandardOutput);

// The width of the terminal that standard output is, for the help text; 80 when it is no
// terminal or does not say.
int helpColumns();

// Called first thing: a standard stream that the caller closed is opened on /dev/null, so that
// no file a job opens takes its number (a key text printed on a closed standard output would
// otherwise land in the archive being written). Standard output is then opened for reading only,
// so printing on it fails and is reported instead of vanishing. A reader of standard output that
// has gone makes writing fail (EPIPE), and so does a file-size limit (EFBIG), instead of ending
// the program silently.
void guardStandardStreams();

// Prints a text in UTF-8 on standard error. A Windows console shows bytes in its own code page
// (866 on a Russian system), which garbles a Cyrillic name; there the text goes to the console
// as UTF-16.
void printOnStandardError(const std::string& text);

// The longest key text read: far beyond any usable key (drawn keys have at most 1,048,576
// characters), and a bound on the memory an endless line (/dev/zero) can take.
inline constexpr std::size_t kMaxKeyTextBytes = 16 * 1024 * 1024;

// Reads the key text from a line that `read` hands out in pieces (a few bytes at a time, 0 at the
// end): the bytes before the first "\n", without a "\r" before it, otherwise exactly as given.
// A line longer than kMaxKeyTextBytes fails (std::runtime_error saying that the key text in
// `where` is too long).
std::string readKeyLine(const std::function<std::size_t(char* buffer, std::size_t size)>& read,
                        const std::string& where);

// Reads the key text from standard input as readKeyLine does. On a terminal it asks for it and
// reads what is typed without echo, with the terminal's own line editing keys (erase, kill the
// line, end of input on an empty line) done by the program, so that no limit of the terminal's
// line editing can cut a long key short; the terminal gets its settings back however the prompt
// ends, Ctrl-C and termination included. Stopped at the prompt (Ctrl-Z), the program gives the
// shell its terminal as it was; continued (`fg`), it hides what is typed again, so that the rest of
// the key is neither shown nor cut short.
std::string readKeyText();

// Reads standard input into `buffer`, writes to standard output: the standard streams as the
// source or output of a job ("-"). Both throw std::system_error saying which stream failed.
std::size_t readStandardInput(std::span<std::uint8_t> buffer);
void writeStandardOutput(std::span<const std::uint8_t> bytes);

// A path that opens what standard input is, for the parts of the program that read files by
// their path (/dev/stdin; on Windows the path of a file, and nothing for a pipe or a console,
// which have none).
std::optional<std::filesystem::path> pathOfStandardInput();

#ifdef _WIN32
// The command line's arguments, the program's name first, spelled in UTF-8 as the program
// spells names: Windows hands them to main() in its ANSI code page, which cannot spell them all.
std::vector<std::string> commandLineArguments();
#endif

}  // namespace kavrel::cli
