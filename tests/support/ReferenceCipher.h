#pragma once

// The cipher exactly as it was first written: every bit goes through its text form, one bit
// string per byte and the digit value of one character per bit. Slow on purpose; the product's
// fast key masks are checked against it.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace reference {

// The run-time parser's value of a one-character text: "0" to "9" give 0 to 9, anything else 0.
inline int digitValue(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

inline std::string byteToBitString(int v) {
    std::string s;
    while (v > 0) {
        s.insert(s.begin(), v % 2 == 1 ? '1' : '0');
        v /= 2;
    }
    while (s.size() < 8) s.insert(s.begin(), '0');
    return s;
}

inline int bitStringToByte(const std::string& s) {
    return 128 * digitValue(s[0]) + 64 * digitValue(s[1]) + 32 * digitValue(s[2]) +
           16 * digitValue(s[3]) + 8 * digitValue(s[4]) + 4 * digitValue(s[5]) +
           2 * digitValue(s[6]) + digitValue(s[7]);
}

// Transforms one byte with key text `key`, advancing the position counter `I` by eight.
inline int transformByte(int x, const std::string& key, std::int32_t& I) {
    std::string s0 = byteToBitString(x);
    const auto length = static_cast<std::int32_t>(key.size());
    for (int c4 = 1; c4 <= 8; ++c4) {
        I = static_cast<std::int32_t>(static_cast<std::uint32_t>(I) + 1u);  // wraps at 32 bits
        if (length == 0) throw std::domain_error("division by zero");
        const std::int32_t i1 = I % length;  // truncating: the sign of I
        bool xor2 = false;
        if (i1 >= 1) xor2 = digitValue(key[static_cast<std::size_t>(i1 - 1)]) == 1;
        const bool xor1 = s0[static_cast<std::size_t>(c4 - 1)] == '1';
        s0[static_cast<std::size_t>(c4 - 1)] = (xor1 != xor2) ? '1' : '0';
    }
    return bitStringToByte(s0);
}

// A whole job's stream: I set to 1 before the first byte.
inline std::vector<std::uint8_t> transformStream(const std::vector<std::uint8_t>& data,
                                                 const std::string& key) {
    std::vector<std::uint8_t> out;
    out.reserve(data.size());
    std::int32_t I = 1;
    for (std::uint8_t byte : data)
        out.push_back(static_cast<std::uint8_t>(transformByte(byte, key, I)));
    return out;
}

// The mask of byte n (from 0): the counter before it is 1 + 8n, wrapped to 32 bits.
inline std::uint8_t maskAt(const std::string& key, std::uint64_t n) {
    auto I = static_cast<std::int32_t>(static_cast<std::uint32_t>(1 + 8 * n));
    return static_cast<std::uint8_t>(transformByte(0, key, I));
}

}  // namespace reference
