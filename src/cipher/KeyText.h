#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

// The key text is the whole key (docs/format.md, section 1).

// Draws a key text of `length` characters "0"/"1" with equal chance each, the first drawn first,
// from the system's source of random bytes. A length of 0 or less gives the empty text.
std::string drawKeyText(std::int32_t length);

// Draws key texts of `length` until one changes data (keyTextChangesData): a text with no
// "1" before its last character would leave every byte as it is. `length` must pass
// checkKeyLength().
std::string drawUsableKeyText(std::int32_t length);

// What keeps `key` from being a key text that Kavrel draws ("0" and "1" only, 2 characters or
// more), as the end of a sentence about it ("holds ' ' (a blank) at position 7"); nothing when
// it could be one. Any text deciphers as the format says; this only tells a typing or pasting
// mistake (a trailing blank is the usual one) before a job deletes the only copy of a file.
std::optional<std::string> whyNotADrawnKeyText(std::string_view key);

}  // namespace kavrel
