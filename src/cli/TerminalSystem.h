#pragma once

// The system calls under Terminal.cpp, one set for each system (PosixTerminal.cpp,
// WindowsTerminal.cpp). Only the Terminal files include this.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "cli/Terminal.h"

namespace kavrel::cli::detail {

// Terminal.cpp's: what an interruption of the running command does (the first asks the job to
// stop, a second ends the program). The system's handler calls it with the signal it stands for.
void interrupt(int signal);

// Ends the program from within interrupt(), as `signal` ends it, with no more than a signal
// handler may call.
void endFromHandler(int signal);

// Ends the program as `signal` ends it.
[[noreturn]] void endBySignal(int signal);

// Whether descriptor `fd` is open.
bool descriptorOpen(int fd);

// Opens the null device, for writing or for reading only; its descriptor, or -1.
int openNullDevice(bool forWriting);

// Puts descriptor `from` in the place of `to`, and closes `from`.
void moveDescriptor(int from, int to);

// What the system does more before a command runs: the standard streams carry bytes as they are,
// and a reader of standard output that has gone or a file-size limit makes writing fail instead of
// ending the program.
void settleStandardStreams();

// Whether standard error is a terminal (a console).
bool standardErrorIsTerminal();

// What descriptor `fd` (0 to 2) is open on.
StreamKind kindOfDescriptor(int fd);

// The permission bits of the regular file open on descriptor `fd`; 0666 for anything else.
unsigned permissionsOfDescriptor(int fd);

// The width in columns of the terminal (console) that descriptor `fd` is; 0 when it is no
// terminal or does not say.
int terminalColumns(int fd);

// Prints `text` on the console that standard error is, in the console's own characters. False,
// with nothing printed, when the text is empty or standard error is no console.
bool printOnConsole(const std::string& text);

// Reads what standard input has, up to buffer.size() bytes, waiting for at least one; 0 at its
// end. Throws std::system_error when it cannot be read.
std::size_t readStandardInput(std::span<std::uint8_t> buffer);

// Writes all the bytes to standard output as they are. Throws std::system_error when it cannot.
void writeStandardOutput(std::span<const std::uint8_t> bytes);

// See pathOfStandardInput().
std::optional<std::filesystem::path> pathOfStandardInput();

// Whether standard input is a terminal whose settings could be read; they are kept, for
// showInput to put back.
bool inputIsTerminal();

// The keys of the terminal's own line editing, which the key prompt honours.
struct EditingKeys {
    char erase = 0x7F;       // takes back one character
    char kill = 0x15;        // takes back the whole line (Ctrl-U)
    char endOfInput = 0x04;  // on an empty line: no more input (Ctrl-D)
};

// Turns off the echo and the line editing of standard input's terminal, so that the program
// reads each key as it comes, whatever the length of the line; the keys of its line editing are
// returned. Until showInput, whatever ends the program (Ctrl-C, a termination signal, closing the
// console) gives the terminal its settings back first; whatever stops it (Ctrl-Z) gives them back
// to the shell while it is stopped, and continued in the foreground (`fg`) the program turns the
// echo and line editing off again.
EditingKeys hideInput();

// Appends what the terminal has typed (at least one byte, UTF-8) to `typed`; false when the
// terminal has no more to give (closed) or cannot be read.
bool readTerminal(std::string& typed);

// Gives the terminal its echo and line editing back, and the signals that end, stop or continue
// the program the handling they had before hideInput.
void showInput();

}  // namespace kavrel::cli::detail
