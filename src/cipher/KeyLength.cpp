/*
 * Reads the text of a key length into a signed 32-bit number and checks separately that the number
 * can serve. One index moves over blanks, a sign, a base prefix and the digits; text that cannot
 * be read gives 0. As 0 lies below kMinKeyLength, checkKeyLength() then refuses such text like a
 * length out of range.
 */
#include "cipher/KeyLength.h"

#include <string>

#include "cipher/Job.h"

namespace kavrel {
namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;  // never a digit of any base
}

}  // namespace

std::int32_t parseKeyLength(std::string_view text) {
    if (text.size() > 255) return 0;

    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;

    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }

    unsigned base = 10;
    std::string_view rest = text.substr(at);
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        at += 2;
    } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        base = 16;
        ++at;
    } else if (!rest.empty() && rest[0] == '%') {
        base = 2;
        ++at;
    } else if (!rest.empty() && rest[0] == '&') {
        base = 8;
        ++at;
    }

    if (at == text.size()) return 0;  // no digits at all
    std::uint64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        const int digit = digitValue(text[at]);
        // Blanks count as digit 99, so "12 " gives 0, as does "%12", where 2 is no binary digit.
        if (digit >= static_cast<int>(base)) return 0;
        // At most 2^32 - 1 comes in from the round before, so times 16 plus 15 fits easily in 64
        // bits.
        magnitude = magnitude * base + static_cast<unsigned>(digit);
        if (magnitude > 0xFFFF'FFFFu) return 0;  // stop before the accumulator could overflow
    }

    if (base == 10) {
        // "-2147483648" is read but "2147483648" gives 0. The negation is done in 64 bits because
        // 2147483648 has no 32-bit signed form.
        const std::uint64_t limit = negative ? 2'147'483'648u : 2'147'483'647u;
        if (magnitude > limit) return 0;
        const std::int64_t value = static_cast<std::int64_t>(magnitude);
        return static_cast<std::int32_t>(negative ? -value : value);
    }
    // Other bases give the signed number with the same 32 bits; a sign negates that number
    // with two's-complement wrap-around.
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    // "-$FFFFFFFF" gives 1: the bits stand for -1, and 0 - 0xFFFFFFFF wraps to 1.
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

void checkKeyLength(std::int32_t length) {
    if (length < kMinKeyLength || length > kMaxKeyLength) {
        throw JobError("the key length must be a whole number from " +
                       std::to_string(kMinKeyLength) + " to " + std::to_string(kMaxKeyLength));
    }
}

}  // namespace kavrel
