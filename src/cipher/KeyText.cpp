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
        if (i % 32 == 0) bits = source();
        key.push_back((bits & 1u) != 0 ? '1' : '0');
        bits >>= 1;
    }
    return key;
}

std::string drawUsableKeyText(std::int32_t length) {
    checkKeyLength(length);
    for (;;) {
        std::string key = drawKeyText(length);
        if (keyTextChangesData(key)) return key;
    }
}

}  // namespace kavrel
