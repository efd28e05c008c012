#pragma once

// The system calls under Terminal.cpp, one set for each system (PosixTerminal.cpp,
// WindowsTerminal.cpp). Only the Terminal files include this.

#include <string>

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

// What the system does more to the standard streams before a command runs.
void settleStandardStreams();

// Whether standard error is a terminal (a console).
bool standardErrorIsTerminal();

// Prints `text` on the console that standard error is, in the console's own characters. False,
// with nothing printed, when the text is empty or standard error is no console.
bool printOnConsole(const std::string& text);

// Whether standard input is a terminal whose settings could be read; they are kept, for
// showInput to put back.
bool inputIsTerminal();

// Turns the echo of standard input's terminal off; until showInput, whatever ends the program
// (Ctrl-C, a termination signal, closing the console) gives the echo back first.
void hideInput();

// Gives the terminal its echo back, and the program's ending its own handling.
void showInput();

}  // namespace kavrel::cli::detail
