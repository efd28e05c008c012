#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <set>

#include "cipher/Job.h"
#include "cipher/KeyStream.h"
#include "cipher/KeyText.h"
#include "support/ReferenceCipher.h"
#include "support/TempDir.h"

namespace kavrel {
namespace {

using testing_support::Bytes;
using testing_support::randomBytes;

constexpr std::uint64_t kFirstWrapByte = (1ull << 28) - 1;  // byte 268,435,456 counted from 1
constexpr std::uint64_t kLastWrapByte = (1ull << 29) - 1;   // byte 536,870,912 counted from 1

// Key texts of every kind the cipher must take: generated ones, typed ones with other characters
// and multi-byte UTF-8, short and long, lengths with every gcd with 8.
std::vector<std::string> sampleKeys() {
    std::vector<std::string> keys = {"1",
                                     "0",
                                     "11",
                                     "10",
                                     "01",
                                     "110100",
                                     "111111",
                                     "1010101",
                                     "2913x1",
                                     "\xd0\xb6"
                                     "1 1",
                                     "11111111",
                                     "0110101101",
                                     std::string("1 1\t1\0001", 7)};
    std::mt19937 generator(7);
    for (std::size_t length : {3, 5, 8, 12, 16, 24, 31, 64, 100, 257, 4096, 5000}) {
        std::string key;
        for (std::size_t i = 0; i < length; ++i) key.push_back((generator() & 1) ? '1' : '0');
        keys.push_back(key);
    }
    return keys;
}

TEST(KeyStream, MasksOfTheWorkedExample) {
    // k1..k6 = 1 1 0 1 0 0: byte 1 uses positions 2 3 4 5 0 1 2 3, byte 2 4 5 0 1 2 3 4 5,
    // byte 3 0 1 2 3 4 5 0 1, byte 4 repeats byte 1; k6 is never used.
    const KeyStream key("110100");
    EXPECT_EQ(key.maskAt(0), 0xA6);
    EXPECT_EQ(key.maskAt(1), 0x9A);
    EXPECT_EQ(key.maskAt(2), 0x69);
    EXPECT_EQ(key.maskAt(3), 0xA6);

    Bytes data = {0x41, 0x41, 0x41, 0x41};
    key.apply(data, 0);
    EXPECT_EQ(data, (Bytes{0x41 ^ 0xA6, 0x41 ^ 0x9A, 0x41 ^ 0x69, 0x41 ^ 0xA6}));
}

TEST(KeyStream, CounterWrapsAtThirtyTwoBits) {
    // Key "11": normally every second bit (weights 64, 16, 4, 1) flips.
    const KeyStream key("11");
    EXPECT_EQ(key.maskAt(kFirstWrapByte - 1), 0x55);
    EXPECT_EQ(key.maskAt(kFirstWrapByte), 0x54);  // 7th and 8th bits meet negative counters
    EXPECT_EQ(key.maskAt(kFirstWrapByte + 1), 0x00);
    EXPECT_EQ(key.maskAt(kLastWrapByte - 1), 0x00);
    EXPECT_EQ(key.maskAt(kLastWrapByte), 0x01);      // the 8th bit meets counter 1 again
    EXPECT_EQ(key.maskAt(kLastWrapByte + 1), 0x55);  // transformed like the first byte
}

TEST(KeyStream, MasksMatchTheBitByBitReference) {
    const std::uint64_t starts[] = {0,
                                    kFirstWrapByte - 40,
                                    kLastWrapByte - 40,
                                    kLastWrapByte + 1,
                                    (1ull << 32) + 5,  // the counter has wrapped many times
                                    7 * (1ull << 29) + kFirstWrapByte - 3};
    for (const std::string& text : sampleKeys()) {
        const KeyStream key(text);
        const std::size_t period = text.size() / std::gcd(text.size(), std::size_t{8});
        for (std::uint64_t start : starts) {
            const std::size_t count = std::min<std::size_t>(3 * period + 80, 6000);
            for (std::uint64_t n = start; n < start + count; ++n) {
                ASSERT_EQ(key.maskAt(n), reference::maskAt(text, n))
                    << "key length " << text.size() << ", byte " << n;
            }
            // The fast transform of a block at that place gives the same masks.
            Bytes block(count, 0);
            key.apply(block, start);
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(block[i], reference::maskAt(text, start + i))
                    << "key length " << text.size() << ", byte " << start + i;
            }
        }
    }
}

TEST(KeyStream, StreamInAnyBlocksEqualsTheReferenceJob) {
    const Bytes data = randomBytes(20000, 3);
    std::mt19937 generator(11);
    for (const std::string& text : sampleKeys()) {
        Bytes out = data;
        std::size_t at = 0;
        while (at < out.size()) {
            const std::size_t run = std::min<std::size_t>(out.size() - at, 1 + generator() % 3000);
            KeyStream(text).apply(std::span(out).subspan(at, run), at);
            at += run;
        }
        ASSERT_EQ(out, reference::transformStream(data, text)) << "key \"" << text << "\"";
    }
}

TEST(KeyStream, RulesThatStoredFilesDependOn) {
    const Bytes data = randomBytes(999, 5);
    auto transformed = [&](const std::string& key) {
        Bytes out = data;
        KeyStream(key).apply(out, 0);
        return out;
    };

    // Length 1, and texts without "1" before their last byte, change nothing.
    for (const char* key : {"1", "0", "x", "000000", "222222", "abcde", "0000001"}) {
        EXPECT_EQ(transformed(key), data) << key;
    }
    // Length 2 uses only its first character, on the bits of weight 64, 16, 4 and 1.
    Bytes expected = data;
    for (auto& byte : expected) byte ^= 0x55;
    EXPECT_EQ(transformed("10"), expected);
    EXPECT_EQ(transformed("11"), expected);
    // The last character is never used.
    EXPECT_EQ(transformed("1101001"), transformed("1101000"));
    // Transforming twice gives the input back.
    for (const std::string& key : sampleKeys()) {
        Bytes twice = transformed(key);
        KeyStream(key).apply(twice, 0);
        EXPECT_EQ(twice, data) << key;
    }
    // Masks repeat every L / gcd(L, 8) bytes: every 3 bytes for length 6.
    const KeyStream six("101101");
    for (std::uint64_t n = 0; n < 30; ++n) EXPECT_EQ(six.maskAt(n), six.maskAt(n + 3));
}

TEST(KeyStream, EmptyKeyTransformsOnlyAnEmptyStream) {
    const KeyStream empty("");
    Bytes nothing;
    EXPECT_NO_THROW(empty.apply(nothing, 0));
    Bytes one = {0x41};
    EXPECT_THROW(empty.apply(one, 0), JobError);
    EXPECT_EQ(one, Bytes{0x41});
}

TEST(KeyText, DrawsDigitsThatChangeData) {
    EXPECT_EQ(drawKeyText(0), "");
    EXPECT_EQ(drawKeyText(-5), "");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string key = drawUsableKeyText(6);
        ASSERT_EQ(key.size(), 6u);
        ASSERT_EQ(key.find_first_not_of("01"), std::string::npos) << key;
        ASSERT_TRUE(keyTextChangesData(key)) << key;
        seen.insert(key);
    }
    EXPECT_GT(seen.size(), 20u);  // 31 usable texts of length 6
    for (int i = 0; i < 50; ++i) EXPECT_EQ(drawUsableKeyText(2)[0], '1');
    EXPECT_EQ(drawUsableKeyText(1'048'576).size(), 1'048'576u);
    EXPECT_THROW(drawUsableKeyText(1), JobError);
}

}  // namespace
}  // namespace kavrel
