#pragma once

// The archive format done the slow, literal way, to check the product against: a builder that
// lays out count byte, segments and markers, and a reader that goes through an archive one byte
// at a time with the five-byte marker register, exactly as archives were first read.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ReferenceCipher.h"

namespace reference {

using Bytes = std::vector<std::uint8_t>;

inline const Bytes kMarker = {0x7C, 0x65, 0x6E, 0x64, 0x7C};

// Key masks of the bytes of a segment, from reference::maskAt. They repeat every L / gcd(L, 8)
// bytes until the position counter wraps, so one period is worked out and reused; segments that
// reach the wrap are beyond what the tests build.
class Masks {
public:
    explicit Masks(const std::string& key) {
        if (key.empty()) return;
        const std::size_t period = key.size() / std::gcd(key.size(), std::size_t{8});
        for (std::size_t n = 0; n < period; ++n) masks_.push_back(maskAt(key, n));
    }
    std::uint8_t operator()(std::uint64_t n) const {
        if (masks_.empty()) throw std::domain_error("division by zero");  // empty key text
        if (n >= (std::uint64_t{1} << 28) - 1)
            throw std::out_of_range("segment too long for the test");
        return masks_[n % masks_.size()];
    }

private:
    Bytes masks_;
};

// A segment's cipher text: byte n of `data` xored with the mask of byte n.
inline Bytes cipher(const Bytes& data, const std::string& key, std::uint64_t from = 0) {
    const Masks masks(key);
    Bytes out(data);
    for (std::size_t n = 0; n < out.size(); ++n) out[n] ^= masks(from + n);
    return out;
}

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) append(all, part);
    return all;
}

// An archive as the writer lays it out: count byte, then each name segment and its marker, then
// each content segment and its marker. Names are given as their stored bytes.
inline Bytes buildArchive(std::uint8_t countByte, const std::vector<std::string>& names,
                          const std::vector<Bytes>& contents, const std::string& key) {
    // Not {countByte}: GCC 12 at -O3 then may warn of freeing memory that is not the heap's.
    Bytes archive(1, countByte);
    for (const std::string& name : names) {
        append(archive, cipher(bytesOf(name), key));
        append(archive, kMarker);
    }
    for (const Bytes& content : contents) {
        append(archive, cipher(content, key));
        append(archive, kMarker);
    }
    return archive;
}

inline Bytes buildArchive(const std::vector<std::string>& names, const std::vector<Bytes>& contents,
                          const std::string& key) {
    return buildArchive(static_cast<std::uint8_t>(names.size() + 1), names, contents, key);
}

// What reading an archive byte by byte gives.
struct Unpacked {
    bool emptyArchive = false;
    std::vector<std::string> names;  // stored bytes, after the cut back and the zero byte
    bool namesCutShort = false;      // a name segment ran into the end of the archive
    // One per content segment read, in order, until the end or the first failure.
    struct Content {
        Bytes data;             // after the marker was cut back
        Bytes read;             // every byte read and deciphered, before any cut
        bool closed = false;    // the marker ended it, rather than the end of the archive
        bool cutFails = false;  // fewer than five bytes to cut back: the old reader failed here
    };
    std::vector<Content> contents;
};

// Reads one segment: the register reset, the end-of-file test before the marker test, each raw
// byte shifted into the register, then deciphered and kept; returns the deciphered bytes.
inline Bytes readSegment(const Bytes& archive, std::size_t& at, const Masks& masks, bool& closed) {
    std::array<std::uint8_t, 5> reg{};  // X5 (oldest) ... X1 (newest)
    Bytes data;
    for (;;) {
        if (at >= archive.size()) break;
        if (reg[0] == 0x7C && reg[1] == 0x65 && reg[2] == 0x6E && reg[3] == 0x64 && reg[4] == 0x7C)
            break;
        const std::uint8_t raw = archive[at++];
        reg = {reg[1], reg[2], reg[3], reg[4], raw};
        data.push_back(static_cast<std::uint8_t>(raw ^ masks(data.size())));
    }
    closed = reg[0] == 0x7C && reg[1] == 0x65 && reg[2] == 0x6E && reg[3] == 0x64 && reg[4] == 0x7C;
    return data;
}

inline Unpacked unpack(const Bytes& archive, const std::string& key) {
    Unpacked result;
    if (archive.empty()) {
        result.emptyArchive = true;
        return result;
    }
    const Masks masks(key);
    std::size_t at = 1;
    const int count = static_cast<int>(archive[0]) - 1;
    for (int i = 0; i < count; ++i) {
        bool closed = false;
        Bytes data = readSegment(archive, at, masks, closed);
        if (!closed) result.namesCutShort = true;
        if (data.size() >= 5) data.resize(data.size() - 5);  // a shorter name stays whole
        std::string name(data.begin(), data.end());
        name = name.substr(0, name.find('\0'));
        result.names.push_back(name);
    }
    for (int i = 0; i < count; ++i) {
        Unpacked::Content content;
        content.read = readSegment(archive, at, masks, content.closed);
        content.cutFails = content.read.size() < 5;
        if (!content.cutFails) content.data.assign(content.read.begin(), content.read.end() - 5);
        result.contents.push_back(content);
        if (content.cutFails) break;
    }
    return result;
}

}  // namespace reference
