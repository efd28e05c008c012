#pragma once

#include <cstdint>
#include <string_view>

namespace kavrel {

// Reads the text of a key-length box the way the key length has always been read: a signed
// 32-bit number, decimal or with a base prefix ($10, 0x10, %101, &17); every text it cannot read
// gives 0. docs/format.md, section 2, gives the exact rules.
std::int32_t parseKeyLength(std::string_view text);

// Key lengths that encryption accepts. Length 1 changes no byte and 0 or less gives no key at
// all; the upper bound keeps the key text and its display manageable.
inline constexpr std::int32_t kMinKeyLength = 2;
inline constexpr std::int32_t kMaxKeyLength = 1'048'576;

// Throws JobError unless kMinKeyLength <= length <= kMaxKeyLength.
void checkKeyLength(std::int32_t length);

}  // namespace kavrel
