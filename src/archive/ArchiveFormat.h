#pragma once

// The layout shared by the archive writer and reader: a plain count byte (files + 1), the name
// segments, the content segments, each ciphered on its own and closed by the plain marker
// "|end|". docs/format.md, section 5, describes the layout and exactly how a reader parses it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavrel {

inline constexpr std::array<std::uint8_t, 5> kEndMarker = {0x7C, 0x65, 0x6E, 0x64, 0x7C};

// The count byte holds the number of files + 1.
inline constexpr std::size_t kMaxArchiveFiles = 254;

// A name that names a file inside a folder and nothing else: not empty, not "." or "..", and
// without a folder separator ("/" or "\") or a zero byte. On Windows also nothing that Windows
// reads as more than a file name or not at all: no ":*?"<>|" or control character, no dot or
// blank at the end, no device name ("CON", "nul.txt", "COM1").
bool isPlainFileName(std::string_view name);

// Whether a stored name (windows-1251 bytes) is one the writer stores: no control character
// (bytes 01 to 1F and 7F) and not the byte 98, which windows-1251 leaves unassigned. Names
// holding them are what a key text that does not fit makes of an archive's names.
bool isStorableNameBytes(std::string_view stored);

// A name or path as a one-line message can show it: control characters (a zero byte or a line
// break among them) become "?".
std::string printable(std::string_view text);

// Looks for the end marker in the raw bytes of one segment as they arrive, block by block (one
// scanner per segment). It remembers the last four bytes it was shown, so a marker split between
// blocks is found too.
class MarkerScanner {
public:
    // The index in `block` just past the first marker that ends inside it (the marker may begin
    // among the bytes shown before); nothing when no marker ends there. The block is remembered
    // only when no marker was found.
    std::optional<std::size_t> scan(std::span<const std::uint8_t> block);

    // The last bytes seen (at most four): they could still be the start of a marker.
    std::span<const std::uint8_t> tail() const { return {tail_.data(), tailSize_}; }

private:
    std::array<std::uint8_t, 4> tail_{};
    std::size_t tailSize_ = 0;
};

}  // namespace kavrel
