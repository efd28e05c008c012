#include "cli/ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include "cipher/Job.h"

namespace kavrel::cli {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…", one column
constexpr std::size_t kShortestName = 10;               // columns a shortened name keeps
constexpr std::size_t kBytesWidth = 8;                  // "0.98 GiB", "999 MiB", "1.50 KiB"

// One character of a UTF-8 text: its code point and its bytes; an invalid byte is a character
// of its own whose code point is nothing.
struct Character {
    std::optional<char32_t> codePoint;
    std::string_view bytes;
};

Character nextCharacter(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) return {lead, text.substr(0, 1)};
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u, smallest = 0x10000;
    } else {
        return {std::nullopt, text.substr(0, 1)};
    }
    if (text.size() < length) return {std::nullopt, text.substr(0, 1)};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) return {std::nullopt, text.substr(0, 1)};
        value = (value << 6) | (byte(i) & 0x3Fu);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {std::nullopt, text.substr(0, 1)};
    }
    return {value, text.substr(0, length)};
}

std::vector<Character> charactersOf(std::string_view text) {
    std::vector<Character> characters;
    while (!text.empty()) {
        characters.push_back(nextCharacter(text));
        text.remove_prefix(characters.back().bytes.size());
    }
    return characters;
}

bool within(char32_t c, const std::pair<char32_t, char32_t>* ranges, std::size_t count) {
    return std::any_of(ranges, ranges + count,
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

// Columns of one character: the common ranges of combining marks (none) and of East Asian wide
// characters (two).
std::size_t columnsOf(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> kCombining[] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
        {0x064B, 0x065F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
        {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};
    static constexpr std::pair<char32_t, char32_t> kWide[] = {
        {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},  {0x2E80, 0x303E},
        {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},  {0xA000, 0xA4CF},
        {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},  {0xFE10, 0xFE19},
        {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F},
        {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
    if (within(c, kCombining, std::size(kCombining))) return 0;
    if (within(c, kWide, std::size(kWide))) return 2;
    return 1;
}

// The start of `text` that fits in `columns` columns.
std::string startOf(std::string_view text, std::size_t columns) {
    std::string start;
    std::size_t used = 0;
    for (const Character& character : charactersOf(text)) {
        const std::size_t width = columnsOf(character.codePoint.value_or(U'?'));
        if (used + width > columns) break;
        used += width;
        start += character.bytes;
    }
    return start;
}

}  // namespace

std::string terminalText(std::string_view text) {
    std::string shown;
    for (const Character& character : charactersOf(text)) {
        const char32_t c = character.codePoint.value_or(0);
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (!character.codePoint || control) {
            shown += '?';
        } else {
            shown += character.bytes;
        }
    }
    return shown;
}

std::size_t displayColumns(std::string_view text) {
    std::size_t columns = 0;
    for (const Character& character : charactersOf(text)) {
        columns += columnsOf(character.codePoint.value_or(U'?'));
    }
    return columns;
}

std::string shortenInTheMiddle(std::string_view text, std::size_t columns) {
    if (displayColumns(text) <= columns) return std::string(text);
    if (columns == 0) return {};
    const std::vector<Character> characters = charactersOf(text);
    const std::size_t room = columns - 1;  // the ellipsis takes one
    const std::size_t headRoom = (room + 1) / 2;
    std::size_t tailRoom = room - headRoom;
    // The start: characters while they fit (a combining mark goes with the one before it).
    std::string head;
    std::size_t used = 0;
    std::size_t next = 0;
    for (; next < characters.size(); ++next) {
        const std::size_t width = columnsOf(characters[next].codePoint.value_or(U'?'));
        if (used + width > headRoom) break;
        used += width;
        head += characters[next].bytes;
    }
    tailRoom += headRoom - used;  // a wide character that did not fit leaves its room to the end
    // The end: characters from the last one back while they fit.
    std::size_t first = characters.size();
    used = 0;
    while (first > next) {
        const std::size_t width = columnsOf(characters[first - 1].codePoint.value_or(U'?'));
        if (used + width > tailRoom) break;
        used += width;
        --first;
    }
    while (first < characters.size() && characters[first].codePoint &&
           columnsOf(*characters[first].codePoint) == 0) {
        ++first;  // a combining mark whose letter was taken out
    }
    std::string tail;
    for (std::size_t i = first; i < characters.size(); ++i) tail += characters[i].bytes;
    return head + std::string(kEllipsis) + tail;
}

std::string formatBytes(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    auto value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Three digits at most: 999 KiB, then 0.98 MiB.
    while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    } else {
        const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
        std::snprintf(text, sizeof text, "%.*f %s", decimals, value, kUnits[unit]);
    }
    return text;
}

std::string formatDuration(double seconds) {
    const auto whole = static_cast<std::uint64_t>(std::max(0.0, std::ceil(seconds)));
    char text[48];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                      static_cast<unsigned long long>(whole / 3600),
                      static_cast<unsigned long long>(whole / 60 % 60),
                      static_cast<unsigned long long>(whole % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                      static_cast<unsigned long long>(whole % 60));
    }
    return text;
}

std::string progressLine(const Progress& progress, std::size_t columns) {
    // The figures, the most important first, each right-aligned in a field of a fixed width, so
    // that the name keeps its place while they change; a figure not known yet is left blank.
    struct Field {
        std::string text;
        std::size_t width;
    };
    std::vector<Field> fields;
    const bool sized = progress.total.has_value();
    const std::string done = formatBytes(progress.done);
    if (sized) {
        fields.push_back({std::to_string(percentage(progress.done, *progress.total)) + "%", 4});
        const std::string total = formatBytes(*progress.total);
        fields.push_back({done + " of " + total, kBytesWidth + 4 + displayColumns(total)});
    } else {
        fields.push_back({done, kBytesWidth});
    }
    // A speed needs a moment of work to mean anything.
    std::string speed, left;
    if (progress.seconds >= 0.5 && progress.done > 0) {
        const double perSecond = static_cast<double>(progress.done) / progress.seconds;
        speed = formatBytes(static_cast<std::uint64_t>(perSecond)) + "/s";
        if (sized && *progress.total >= progress.done) {
            left =
                formatDuration(static_cast<double>(*progress.total - progress.done) / perSecond) +
                " left";
        }
    }
    fields.push_back({speed, kBytesWidth + 2});
    if (sized) fields.push_back({left, std::max<std::size_t>(9, displayColumns(left))});

    const std::string name = terminalText(progress.name);
    const std::string doing = terminalText(progress.doing) + " ";
    const std::size_t nameColumns = displayColumns(name);
    for (std::size_t kept = fields.size(); kept > 0; --kept) {
        std::size_t fixed = displayColumns(doing);
        for (std::size_t i = 0; i < kept; ++i) fixed += 2 + fields[i].width;
        if (fixed + std::min(nameColumns, kShortestName) > columns) continue;
        const std::string shownName = shortenInTheMiddle(name, columns - fixed);
        std::string line = doing + shownName;
        for (std::size_t i = 0; i < kept; ++i) {
            line.append(2 + fields[i].width - displayColumns(fields[i].text), ' ');
            line += fields[i].text;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    }
    // Very narrow: the name and the first figure, cut at the end.
    return startOf(shortenInTheMiddle(name, kShortestName) + " " + fields.front().text, columns);
}

}  // namespace kavrel::cli
