#pragma once

// What the progress line of a command-line job says, fitted to the width of the terminal.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::cli {

// A text as one terminal line can show it: control characters (a line break among them) and
// bytes that are not UTF-8 become "?".
std::string terminalText(std::string_view text);

// The columns that a text (as terminalText gives it) takes on a terminal: one for most
// characters, two for East Asian wide ones, none for combining marks.
std::size_t displayColumns(std::string_view text);

// `text` in at most `columns` columns: as it is when it fits, otherwise with characters taken
// out of its middle and "…" in their place.
std::string shortenInTheMiddle(std::string_view text, std::size_t columns);

// A number of bytes in binary units, with three digits at most: "512 B", "12.3 KiB", "0.98 GiB".
std::string formatBytes(std::uint64_t bytes);

// A time in whole seconds: "0:07", "12:34", "1:02:03".
std::string formatDuration(double seconds);

// Where a job stands.
struct Progress {
    std::string doing;                   // "packing"
    std::string name;                    // the file at work
    std::uint64_t done = 0;              // bytes done
    std::optional<std::uint64_t> total;  // bytes in all, when known
    double seconds = 0;                  // since the job began
};

// The progress line, in at most `columns` columns: what the job does, the name (shortened in the
// middle when the line is too long), the percentage, the bytes done of all, the speed and the
// time left, each figure in a field of its own width so that nothing moves while they change.
// Where the line does not fit, the time left goes first, then the speed, then the bytes; the
// name keeps at least a few characters.
std::string progressLine(const Progress& progress, std::size_t columns);

}  // namespace kavrel::cli
