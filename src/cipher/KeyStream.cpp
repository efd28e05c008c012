#include "cipher/KeyStream.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "cipher/Job.h"
#include "platform/VectorKernel.h"

namespace kavrel {
namespace {

// The counter runs through all 2^32 values every 2^29 bytes.
constexpr std::uint64_t kCycleBytes = std::uint64_t{1} << 29;
// Within a cycle: bytes 0 ... kLastPlainByte meet only positive counters; byte kFirstWrapByte is
// the one in which the counter passes 2^31 - 1; the bytes after it up to kLastWrapByte meet only
// counters of 0 or less; kLastWrapByte is the one in which the counter comes round to 1.
constexpr std::uint64_t kFirstWrapByte = (std::uint64_t{1} << 28) - 1;
constexpr std::uint64_t kLastPlainByte = kFirstWrapByte - 1;
constexpr std::uint64_t kLastWrapByte = kCycleBytes - 1;

constexpr std::size_t kMinPatternBytes = 4096;

KAVREL_VECTOR_KERNEL void xorBytes(std::uint8_t* data, const std::uint8_t* mask,
                                   std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) data[i] ^= mask[i];
}

}  // namespace

KeyStream::KeyStream(std::string keyText) : key_(std::move(keyText)) {
    if (key_.empty()) return;
    const std::size_t length = key_.size();
    period_ = length / std::gcd(length, std::size_t{8});
    const std::size_t repeats = (kMinPatternBytes + period_ - 1) / period_;
    pattern_.resize(period_ * repeats);
    for (std::size_t n = 0; n < period_; ++n) pattern_[n] = maskAt(n);
    for (std::size_t n = period_; n < pattern_.size(); ++n) pattern_[n] = pattern_[n - period_];
}

std::uint8_t KeyStream::maskAt(std::uint64_t byteIndex) const {
    const std::uint64_t length = key_.size();
    if (length == 0) return 0;
    std::uint8_t mask = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        // The counter is a signed 32-bit number that wraps around.
        const auto counter =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(byteIndex * 8 + 2 + bit));
        if (counter <= 0) continue;
        const std::uint64_t position = static_cast<std::uint64_t>(counter) % length;
        if (position != 0 && key_[position - 1] == '1')
            mask |= static_cast<std::uint8_t>(0x80u >> bit);
    }
    return mask;
}

bool keyTextChangesData(std::string_view keyText) {
    return keyText.size() >= 2 &&
           keyText.substr(0, keyText.size() - 1).find('1') != std::string_view::npos;
}

void KeyStream::xorPattern(std::uint8_t* data, std::size_t count, std::size_t phase) const {
    while (count > 0) {
        const std::size_t run = std::min(count, pattern_.size() - phase);
        xorBytes(data, pattern_.data() + phase, run);
        data += run;
        count -= run;
        phase = 0;  // the pattern holds whole periods, so the next run starts at phase 0
    }
}

void KeyStream::apply(std::span<std::uint8_t> data, std::uint64_t streamOffset) const {
    if (data.empty()) return;
    if (key_.empty()) throw JobError("the key text is empty");

    std::uint8_t* at = data.data();
    std::size_t left = data.size();
    std::uint64_t index = streamOffset;
    while (left > 0) {
        const std::uint64_t inCycle = index % kCycleBytes;
        std::size_t run = 1;
        if (inCycle <= kLastPlainByte) {
            run = static_cast<std::size_t>(
                std::min<std::uint64_t>(left, kLastPlainByte - inCycle + 1));
            xorPattern(at, run, static_cast<std::size_t>(inCycle % period_));
        } else if (inCycle == kFirstWrapByte || inCycle == kLastWrapByte) {
            *at ^= maskAt(index);
        } else {
            // Counters of 0 or less: these bytes pass unchanged.
            run = static_cast<std::size_t>(std::min<std::uint64_t>(left, kLastWrapByte - inCycle));
        }
        at += run;
        left -= run;
        index += run;
    }
}

}  // namespace kavrel
