#include "archive/ArchiveFormat.h"

#include <algorithm>
#include <cstring>

namespace kavrel {

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string printable(std::string_view text) {
    std::string shown(text);
    std::replace_if(
        shown.begin(), shown.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
    return shown;
}

std::optional<std::size_t> MarkerScanner::scan(std::span<const std::uint8_t> block) {
    // A marker that begins among the remembered bytes and ends in this block.
    for (std::size_t start = 0; start < tailSize_; ++start) {
        const std::size_t before = tailSize_ - start;  // marker bytes among the remembered ones
        const std::size_t after = kEndMarker.size() - before;
        if (block.size() >= after &&
            std::equal(tail_.begin() + start, tail_.begin() + tailSize_, kEndMarker.begin()) &&
            std::equal(block.begin(), block.begin() + after, kEndMarker.begin() + before)) {
            return after;
        }
    }
    // A marker wholly inside the block.
    const void* found =
        block.size() < kEndMarker.size()
            ? nullptr
            : ::memmem(block.data(), block.size(), kEndMarker.data(), kEndMarker.size());
    if (found != nullptr) {
        return static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - block.data()) +
               kEndMarker.size();
    }
    // Keep the last four bytes seen.
    const std::size_t keep = std::min(tail_.size(), tailSize_ + block.size());
    const std::size_t fromBlock = std::min(keep, block.size());
    const std::size_t fromTail = keep - fromBlock;
    std::copy(tail_.begin() + (tailSize_ - fromTail), tail_.begin() + tailSize_, tail_.begin());
    std::copy(block.end() - static_cast<std::ptrdiff_t>(fromBlock), block.end(),
              tail_.begin() + fromTail);
    tailSize_ = keep;
    return std::nullopt;
}

}  // namespace kavrel
