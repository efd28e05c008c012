#pragma once

#include <cstdint>
#include <string>

namespace kavrel {

// The key text is the whole key (docs/format.md, section 1).

// Draws a key text of `length` characters "0"/"1" with equal chance each, the first drawn first,
// from the system's source of random bytes. A length of 0 or less gives the empty text.
std::string drawKeyText(std::int32_t length);

// Draws key texts of `length` until one changes data (keyTextChangesData): a text with no
// "1" before its last character would leave every byte as it is. `length` must pass
// checkKeyLength().
std::string drawUsableKeyText(std::int32_t length);

}  // namespace kavrel
