#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

// The bit-stream cipher: byte n of a stream is xored with a mask that depends only on the key
// text and on n, taken from a signed 32-bit position counter that wraps. docs/format.md,
// section 3, gives the exact rules (the last key byte never used, the bytes the wrap leaves
// unchanged) and a worked example. Applying the same key stream twice gives back the input.

// Whether a key text changes any byte of a stream at all: some byte before its last is "1".
bool keyTextChangesData(std::string_view keyText);

class KeyStream {
public:
    // Any bytes, any length; an empty key text can transform only an empty stream.
    explicit KeyStream(std::string keyText);

    std::size_t keyLength() const { return key_.size(); }

    // The mask of byte n of a stream, worked out bit by bit.
    std::uint8_t maskAt(std::uint64_t byteIndex) const;

    // Transforms data in place, taking data[0] as byte streamOffset of the stream.
    // Throws JobError when the key text is empty and data is not.
    void apply(std::span<std::uint8_t> data, std::uint64_t streamOffset) const;

private:
    void xorPattern(std::uint8_t* data, std::size_t count, std::size_t phase) const;

    std::string key_;
    // The masks of bytes 0, 1, 2 ... repeat every L / gcd(L, 8) bytes until the counter wraps;
    // pattern_ holds whole periods of them, enough bytes to xor in long vectorisable runs.
    std::vector<std::uint8_t> pattern_;
    std::size_t period_ = 0;
};

}  // namespace kavrel
