#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

// The bit-stream cipher. Byte n of a stream (n counted from 0) is xored with an 8-bit key mask
// that depends only on the key text and on n. The mask comes from a signed 32-bit position
// counter that starts at 1 and is increased before each bit, most significant bit first, so
// byte n meets the counter values 8n + 2 ... 8n + 9. A bit whose counter c is positive is
// flipped when the key text's byte number (c mod L) is "1", counting key bytes from 1; position
// 0 and counters of 0 or less flip nothing. Hence the last key byte is never used, and once the
// counter wraps past 2^31 - 1 (inside byte 268,435,455, counting from 0) nothing is flipped until
// it comes round to 1 again, at the last bit of byte 536,870,911; from byte 536,870,912 on the
// masks repeat from byte 0. Files written long ago depend on every one of these rules.
//
// Applying the same key stream twice gives back the input.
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
