#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cipher/Job.h"

namespace kavrel::cli {

// Observer of a command-line job: Ctrl-C asks it to stop, as the Stop button does on a screen,
// and when standard error is a terminal it draws a progress bar there.
class TerminalObserver : public JobObserver {
public:
    explicit TerminalObserver(std::string label);
    ~TerminalObserver() override;

    bool stopRequested() override;
    void progressed(std::uint64_t position, std::uint64_t size) override;

    // Starts a new bar (packing shows one per file).
    void restart(std::string label);

private:
    void endLine();

    std::string label_;
    bool drawing_;
    bool lineOpen_ = false;
    int shown_ = -1;
};

// Whether Ctrl-C (or Ctrl-Break) asked a job to stop.
bool interruptedByUser();

// Called first thing: a standard stream that the caller closed is opened on /dev/null, so that
// no file a job opens takes its number (a key text printed on a closed standard output would
// otherwise land in the archive being written). Standard output is then opened for reading only,
// so printing on it fails and is reported instead of vanishing. A reader of standard output that
// has gone makes writing fail (EPIPE) instead of ending the program silently.
void guardStandardStreams();

// Prints a text in UTF-8 on standard error. A Windows console shows bytes in its own code page
// (866 on a Russian system), which garbles a Cyrillic name; there the text goes to the console
// as UTF-16.
void printOnStandardError(const std::string& text);

// The longest key text read: far beyond any usable key (drawn keys have at most 1,048,576
// characters), and a bound on the memory an endless line (/dev/zero) can take.
inline constexpr std::size_t kMaxKeyTextBytes = 16 * 1024 * 1024;

// Reads the key text from standard input: the first line without its line ending ("\n" or
// "\r\n"), otherwise exactly as given. On a terminal it asks for it and does not echo it; the
// terminal gets its echo back however the prompt ends, Ctrl-C and termination included. A line
// longer than kMaxKeyTextBytes fails (std::runtime_error).
std::string readKeyText();

#ifdef _WIN32
// The command line's arguments, the program's name first, spelled in UTF-8 as the program
// spells names: Windows hands them to main() in its ANSI code page, which cannot spell them all.
std::vector<std::string> commandLineArguments();
#endif

}  // namespace kavrel::cli
