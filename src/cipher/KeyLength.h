#pragma once

#include <cstdint>
#include <string_view>

namespace kavrel {

// Reads the text of a key-length box the way the key length has always been read:
// blanks and tabs at the front, one optional sign, an optional base prefix ("$", "x", "X", "0x",
// "0X" for 16, "%" for 2, "&" for 8), then digits of that base up to the end of the text.
// Hexadecimal, binary and octal values of up to 32 bits are taken as the signed number with the
// same bits. Every other text gives 0: the empty text, a trailing blank or any other foreign
// character, a decimal value outside the signed 32-bit range, a text longer than 255 bytes.
std::int32_t parseKeyLength(std::string_view text);

// Key lengths that encryption accepts. Length 1 changes no byte and 0 or less gives no key at
// all; the upper bound keeps the key text and its display manageable.
inline constexpr std::int32_t kMinKeyLength = 2;
inline constexpr std::int32_t kMaxKeyLength = 1'048'576;

// Throws JobError unless kMinKeyLength <= length <= kMaxKeyLength.
void checkKeyLength(std::int32_t length);

}  // namespace kavrel
