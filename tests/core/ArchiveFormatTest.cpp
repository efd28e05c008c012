#include <gtest/gtest.h>

#include "archive/ArchiveFormat.h"
#include "support/TempDir.h"

namespace kavrel {
namespace {

using testing_support::Bytes;

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Feeds the blocks in turn; gives the index, counted over all of them, just past the first marker.
std::optional<std::size_t> markerEnd(const std::vector<std::string>& blocks) {
    MarkerScanner scanner;
    std::size_t before = 0;
    for (const std::string& block : blocks) {
        const Bytes data = bytes(block);
        if (const auto end = scanner.scan(data)) return before + *end;
        before += data.size();
    }
    return std::nullopt;
}

TEST(MarkerScanner, FindsTheFirstMarkerWhereverTheBlocksSplitIt) {
    const struct {
        std::vector<std::string> blocks;
        std::optional<std::size_t> end;
    } cases[] = {
        {{"ab|end|cd"}, 7},
        {{"ab|", "end|cd"}, 7},
        {{"ab|e", "nd|"}, 7},
        {{"ab|en", "d|"}, 7},
        {{"ab|end", "|"}, 7},
        {{"|", "e", "n", "d", "|"}, 5},
        {{"|end|end|"}, 5},       // the first of two overlapping ones
        {{"x|end", "|end|"}, 6},  // "|end" then a marker: the marker completes one early
        {{"||end|"}, 6},
        {{"|en|end|"}, 8},
        {{"|end", "", "|"}, 5},
        {{"|end"}, std::nullopt},
        {{"|END|", "end"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(markerEnd(c.blocks), c.end) << ::testing::PrintToString(c.blocks);
    }
}

TEST(MarkerScanner, FindsAMarkerAtEveryPlaceOfALongBlock) {
    // Decoys: the marker's first bytes everywhere, but never all five together.
    std::string filler;
    for (int i = 0; filler.size() < 300; ++i)
        filler += (i % 3 == 0) ? "|e" : (i % 3 == 1 ? "|en" : "|endx");
    filler.resize(300);
    ASSERT_EQ(markerEnd({filler}), std::nullopt);
    for (std::size_t place = 0; place + 5 <= filler.size(); ++place) {
        std::string block = filler;
        block.replace(place, 5, "|end|");
        // A decoy just before can complete the marker earlier; the scanner must find the first.
        const std::size_t first = block.find("|end|");
        ASSERT_EQ(markerEnd({block}), first + 5) << place;
    }
}

TEST(PlainFileName, OnlyANameWithinOneFolder) {
    for (const std::string name : {"a", "file.txt", ".hidden", "a b", "Отчёт.txt"}) {
        EXPECT_TRUE(isPlainFileName(name)) << name;
    }
#ifndef _WIN32
    // Plain names here; Windows would drop the dots and read a stream of "a" (WindowsFileTest).
    for (const std::string name : {"...", "a:b"}) EXPECT_TRUE(isPlainFileName(name)) << name;
#endif
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "/a", "a\\b",
                                                            "\\", std::string("a\0b", 3)}) {
        EXPECT_FALSE(isPlainFileName(name)) << name;
    }
}

}  // namespace
}  // namespace kavrel
