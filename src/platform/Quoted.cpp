#include "platform/Quoted.h"

#include <cstdint>
#include <vector>

#include "platform/FileSystem.h"

namespace kavrel {
namespace {

// How many bytes the UTF-8 character at the start of `text` takes when it is one that may be
// shown as it is; 0 for a control character (C0, DEL, C1) and for a byte that begins no valid
// character.
std::size_t showableLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    if (first < 0x20 || first == 0x7F) return 0;
    if (first < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t code = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2;
        code = first & 0x1Fu;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        code = first & 0x0Fu;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        code = first & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;  // an overlong form, a surrogate or past Unicode
    }
    if (code >= 0x80 && code <= 0x9F) return 0;  // a C1 control (CSI is U+009B)
    return length;
}

// One byte inside $'...'.
void appendEscaped(std::string& out, unsigned char byte) {
    switch (byte) {
        case '\a':
            out += "\\a";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\v':
            out += "\\v";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            break;
    }
    out += '\\';
    out += static_cast<char>('0' + ((byte >> 6) & 7));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string quoteName(std::string_view text) {
    bool plain = true;
    for (std::size_t i = 0; i < text.size() && plain;) {
        const std::size_t length = showableLength(text.substr(i));
        plain = length > 0;
        i += length;
    }
    if (plain) {
        // Built by appending: GCC 12 takes "'" + text for an overlapping copy.
        const auto around = [&](char quote) {
            std::string out;
            out.reserve(text.size() + 2);
            out.append(1, quote).append(text).append(1, quote);
            return out;
        };
        if (text.find('\'') == std::string_view::npos) return around('\'');
        if (text.find_first_of("\"$`\\!") == std::string_view::npos) return around('"');
    }
    // The shell's form: runs that show as they are in single quotes (a single quote in them
    // written \'), the others as $'...' escapes, side by side.
    std::string out;
    bool inQuotes = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = showableLength(text.substr(i));
        if (length == 0) {
            if (inQuotes) out += '\'';
            inQuotes = false;
            out += "$'";
            for (; i < text.size() && showableLength(text.substr(i)) == 0; ++i) {
                appendEscaped(out, static_cast<unsigned char>(text[i]));
            }
            out += '\'';
            continue;
        }
        if (text[i] == '\'') {
            if (inQuotes) out += '\'';
            inQuotes = false;
            out += "\\'";
            ++i;
            continue;
        }
        if (!inQuotes) out += '\'';
        inQuotes = true;
        out.append(text.substr(i, length));
        i += length;
    }
    if (inQuotes) out += '\'';
    return out.empty() ? "''" : out;
}

std::string quoteName(const std::filesystem::path& path) { return quoteName(detail::shown(path)); }

}  // namespace kavrel
