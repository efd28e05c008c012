/*
 * Draws random key texts of "0" and "1", and explains why a given text could not be one of them.
 * Usable keys come from drawing whole texts and dropping those that would change no data, so a
 * kept text is never altered.
 */
#include "cipher/KeyText.h"

#include <random>

#include "cipher/KeyLength.h"
#include "cipher/KeyStream.h"

namespace kavrel {

std::string drawKeyText(std::int32_t length) {
    std::string key;
    if (length <= 0) return key;
    key.reserve(static_cast<std::size_t>(length));
    // The key is a secret: take the digits from the operating system's random source, 32 at a time.
    std::random_device source;
    std::uint32_t bits = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        // One draw serves 32 digits, lowest bit first; the shift below brings up the next.
        if (i % 32 == 0) bits = source();
        key.push_back((bits & 1u) != 0 ? '1' : '0');
        bits >>= 1;
    }
    return key;
}

std::string drawUsableKeyText(std::int32_t length) {
    checkKeyLength(length);
    // The length check must come first: at length 1 no text changes data and this would never end.
    // At length 2, "00" and "01" are drawn again.
    for (;;) {
        std::string key = drawKeyText(length);
        if (keyTextChangesData(key)) return key;
    }
}

std::optional<std::string> whyNotADrawnKeyText(std::string_view key) {
    const std::size_t other = key.find_first_not_of("01");
    if (other != std::string_view::npos) {
        // Unsigned, so that a byte from 0x80 up cannot become a negative index into kDigits.
        const auto byte = static_cast<unsigned char>(key[other]);
        std::string shown;
        if (byte == ' ') {
            shown = "' ' (a blank)";
        } else if (byte == '\t') {
            shown = "a tab";
        } else if (byte < 0x20 || byte == 0x7F || byte >= 0x80) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            shown = std::string("the byte ") + kDigits[byte >> 4] + kDigits[byte & 15];
        } else {
            shown = std::string("'") + key[other] + "'";
        }
        return "holds " + shown + " at position " + std::to_string(other + 1);
    }
    // The empty text gets here too, and "has 0 characters".
    if (key.size() < 2) {
        return "has " + std::to_string(key.size()) + " character" + (key.size() == 1 ? "" : "s");
    }
    return std::nullopt;
}

}  // namespace kavrel
