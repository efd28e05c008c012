#include "archive/ArchiveFormat.h"

#include <algorithm>
#include <cstring>

#include "platform/VectorKernel.h"

namespace kavrel {

#ifdef _WIN32
namespace {

// What Windows does not take as the name of a file in a folder: the characters it reserves (":"
// would name a stream of a file, or a drive), control characters, a dot or blank at the end
// (dropped when the file is opened), and the names of its devices, with any extension.
bool windowsRefuses(std::string_view name) {
    if (name.find_first_of(":*?\"<>|") != std::string_view::npos) return true;
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        return true;
    }
    if (name.back() == '.' || name.back() == ' ') return true;
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    static constexpr std::string_view kDevices[] = {"CON", "PRN",    "AUX",
                                                    "NUL", "CONIN$", "CONOUT$"};
    if (std::find(std::begin(kDevices), std::end(kDevices), stem) != std::end(kDevices)) {
        return true;
    }
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace
#endif

bool isPlainFileName(std::string_view name) {
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
#ifdef _WIN32
    return plain && !windowsRefuses(name);
#else
    return plain;
#endif
}

bool isStorableNameBytes(std::string_view stored) {
    return std::none_of(stored.begin(), stored.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || byte == 0x98;
    });
}

std::string printable(std::string_view text) {
    std::string shown(text);
    std::replace_if(
        shown.begin(), shown.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
    return shown;
}

namespace {

// The first end marker wholly inside `bytes`. Runs of 64 places are first checked for the
// marker's first two bytes side by side, in a loop the compiler turns into vector instructions;
// that pair is rare in cipher text, so the exact comparison seldom runs.
KAVREL_VECTOR_KERNEL const std::uint8_t* findMarker(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kMarker = kEndMarker.size();
    constexpr std::size_t kRun = 64;
    if (bytes.size() < kMarker) return nullptr;
    const std::uint8_t* data = bytes.data();
    const std::size_t places = bytes.size() - kMarker + 1;  // where a marker can begin
    auto markerAt = [&](std::size_t place) {
        return std::memcmp(data + place, kEndMarker.data(), kMarker) == 0;
    };
    std::size_t place = 0;
    for (; place + kRun <= places; place += kRun) {
        unsigned char candidates = 0;
        for (std::size_t i = place; i < place + kRun; ++i) {
            candidates |=
                static_cast<unsigned char>(static_cast<int>(data[i] == kEndMarker[0]) &
                                           static_cast<int>(data[i + 1] == kEndMarker[1]));
        }
        if (candidates == 0) continue;
        for (std::size_t i = place; i < place + kRun; ++i) {
            if (markerAt(i)) return data + i;
        }
    }
    for (; place < places; ++place) {
        if (markerAt(place)) return data + place;
    }
    return nullptr;
}

}  // namespace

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
    if (const std::uint8_t* found = findMarker(block)) {
        return static_cast<std::size_t>(found - block.data()) + kEndMarker.size();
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
