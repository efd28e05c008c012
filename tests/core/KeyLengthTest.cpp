#include <gtest/gtest.h>

#include <string>

#include "cipher/Job.h"
#include "cipher/KeyLength.h"

namespace kavrel {
namespace {

struct KeyLengthCase {
    std::string text;
    std::int32_t value;
};

TEST(KeyLength, ReadsTheBoxLikeTheRunTimeParser) {
    const KeyLengthCase cases[] = {
        {"6", 6},
        {"0006", 6},
        {"  \t 12", 12},  // blanks and tabs at the front are skipped
        {"+7", 7},
        {"-3", -3},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$10", 16},
        {"x1F", 31},
        {"X1f", 31},
        {"0x10", 16},
        {"0XfF", 255},
        {"%101", 5},
        {"&17", 15},
        {"-$10", -16},
        {"$FFFFFFFF", -1},  // 32 bits taken as the signed number with those bits
        {"$80000000", -2147483647 - 1},
        {"%11111111111111111111111111111111", -1},
        {"&37777777777", -1},
        // Everything else gives 0.
        {"", 0},
        {" ", 0},
        {"6 ", 0},  // a trailing blank
        {"6a", 0},
        {"abc", 0},
        {"1.5", 0},
        {"1e3", 0},
        {"- 5", 0},  // nothing may stand between sign and digits
        {"+-5", 0},
        {"2147483648", 0},  // outside the signed 32-bit range
        {"-2147483649", 0},
        {"99999999999999999999", 0},
        {"$100000000", 0},  // more than 32 bits
        {"$", 0},
        {"0x", 0},
        {"%2", 0},
        {"&8", 0},
        {"$G", 0},
        {"\xd0\xb6", 0},  // a Cyrillic letter
        {"00x10", 0},
        {std::string(254, ' ') + "7", 7},  // 255 bytes are still read
        {std::string(255, ' ') + "7", 0},  // 256 are too long
        {std::string(255, '0') + "7", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseKeyLength(c.text), c.value) << "text: \"" << c.text << "\"";
    }
}

TEST(KeyLength, EncryptionAcceptsTwoToOneMebi) {
    for (std::int32_t length : {-1, 0, 1, 1'048'577}) {
        EXPECT_THROW(checkKeyLength(length), JobError) << length;
    }
    for (std::int32_t length : {2, 6, 1'048'576}) {
        EXPECT_NO_THROW(checkKeyLength(length)) << length;
    }
}

}  // namespace
}  // namespace kavrel
