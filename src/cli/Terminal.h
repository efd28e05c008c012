#pragma once

#include <cstdint>
#include <string>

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

// Reads the key text from standard input: the first line without its line ending ("\n" or
// "\r\n"), otherwise exactly as given. On a terminal it asks for it and does not echo it.
std::string readKeyText();

}  // namespace kavrel::cli
