/*
 * Unpacks archives into temporary folders and compares the outcome, a done flag plus a map from
 * names to contents, with what it should be. That expectation has two main sources: the .expect
 * file beside a fixture, parsed by readExpectation, and expectedUnpack, which runs the reference
 * reader and then applies the stricter rules for names and unclosed segments. Other tests build
 * their archives in memory, and some damage them first. A test that drives ArchiveReader by hand
 * calls readNames, then extract, then finish, since extraction needs accepted names and the
 * archive may be deleted only at the end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string_view>

#include "archive/ArchiveReader.h"
#include "platform/CodePage.h"
#include "support/ArchiveTesting.h"
#include "support/ExpectFile.h"
#include "support/ReferenceArchive.h"

namespace kavrel {
namespace {

using namespace testing_support;
using reference::bytesOf;
using reference::cipher;

// The key text the fixture archives are made with, unless a vector's .expect names its own.
const std::string kFixtureKey = "1101001";

std::filesystem::path fixtureFolder() { return std::filesystem::path(KAVREL_FIXTURES) / "archive"; }

std::filesystem::path fixture(const std::string& name) { return fixtureFolder() / name; }

#ifdef _WIN32
// Names that Windows takes for more than a file name or not at all, which a reader there refuses
// as it refuses "/": a reserved character, a control character, a dot or blank at the end, a
// device name.
bool windowsRefusesName(const std::string& name) {
    // Slashes and backslashes are missing from this set because expectedUnpack tests for them
    // itself on each platform.
    if (name.find_first_of(":*?\"<>|") != std::string::npos) return true;
    for (const char c : name) {
        // Without the cast, a byte from 0x80 up would be negative where char is signed, and a name
        // with non-ASCII letters would count as holding a control character.
        if (static_cast<unsigned char>(c) < 0x20) return true;
    }
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return true;
    // A device name counts even with an extension, so the part before the first dot is what
    // matters: "nul.tar.gz" gives "nul", and "con .txt" gives "con " and then "con" once the blank
    // is dropped. A name without a dot is taken whole.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    // The device list is in capitals, so "nul" has to become "NUL" to match. toupper is undefined
    // for negative values, hence the inner cast.
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* device :
         {"CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM1", "COM2", "COM3",
          "COM4", "COM5", "COM6", "COM7", "COM8",   "COM9",    "LPT1", "LPT2", "LPT3",
          "LPT4", "LPT5", "LPT6", "LPT7", "LPT8",   "LPT9",    "COM0", "LPT0"}) {
        // The whole stem must match, so "COM10" and "console" are not refused.
        if (stem == device) return true;
    }
    return false;
}
#endif

// What unpacking must give, worked out from the byte-by-byte reader, with the places where this
// reader is stricter: a name that is not a plain file name, or is longer than a file name can be,
// is refused before anything is created, and a file whose segment runs into the end of the
// archive fails the job (the old reader took its last five bytes for the marker and went on).
UnpackResult expectedUnpack(const Bytes& archive, const std::string& key) {
    // Returned untouched, this stands for a failure that extracted nothing; the early returns
    // below rely on that.
    UnpackResult expected;
    if (archive.empty()) return expected;
    // The first byte holds the number of files plus one: 3 means two files. Both 1 and 0 (which
    // gives -1 here) mean no files, and such an archive unpacks successfully.
    const int count = archive[0] - 1;
    if (count <= 0) {
        expected.done = true;
        return expected;
    }
    // This has to come after the count check, because an archive without files succeeds even with
    // an empty key.
    if (key.empty()) return expected;
    const reference::Unpacked old = reference::unpack(archive, key);
    // Names cut short, or holding a byte no stored name holds, fail before anything is created.
    if (old.namesCutShort) return expected;
    // These bytes are looked for in the names as stored, before fromStoredName converts them.
    for (const std::string& stored : old.names) {
        for (const char c : stored) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F || byte == 0x98) return expected;
        }
    }
    std::vector<std::string> names;
    // All names are judged before the loop over contents starts, so a bad last name leaves even
    // the first file out of the expected result.
    for (const std::string& stored : old.names) {
        const std::string name = fromStoredName(stored);
        // The length limit applies to the converted name, whose size in bytes may differ from that
        // of the stored one.
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of("/\\") != std::string::npos || name.size() > kMaxFileNameBytes) {
            return expected;
        }
#ifdef _WIN32
        if (windowsRefusesName(name)) return expected;
#endif
        names.push_back(name);
    }
    // Contents pair up with names by index. Files finished before a failing one stay in the
    // expected result, although done remains false.
    for (int i = 0; i < count; ++i) {
        const auto& content = old.contents[static_cast<std::size_t>(i)];
        // try_emplace inserts only when the name is still absent. With two files called "same" and
        // the second one unclosed, the first one's content is expected to remain; a lone unclosed
        // file is expected with the bytes read so far.
        if (!content.closed) {
            // A partial file never replaces one that came out earlier under its name.
            expected.files.try_emplace(names[static_cast<std::size_t>(i)], content.read);
            return expected;
        }
        // Plain assignment, unlike the case above: a complete file replaces an earlier one of the
        // same name.
        expected.files[names[static_cast<std::size_t>(i)]] = content.data;
    }
    expected.done = true;
    return expected;
}

// Error texts are not compared, because expectedUnpack produces none; the actual one is only
// printed to explain a mismatch.
void expectSameOutcome(const UnpackResult& actual, const UnpackResult& expected,
                       const std::string& what) {
    EXPECT_EQ(actual.done, expected.done) << what << ": " << actual.error;
    EXPECT_EQ(actual.files, expected.files) << what;
}

// What a fixture's NAME.expect says about unpacking NAME.bin (fixtures/archive/README.md gives
// the format).
struct Expectation {
    // Stays in force when the .expect file has no key line.
    std::string key = kFixtureKey;  // the key text to unpack with
    bool done = false;
    std::string reason;                        // a failure's message must contain it
    std::map<std::string, std::string> files;  // name -> "SHA-256 size", as a file line gives them
};

// The files of a folder as file lines describe them.
std::map<std::string, std::string> digests(const Files& files) {
    std::map<std::string, std::string> described;
    // The text must have exactly the form readExpectation stores, digest, one blank, decimal size,
    // since the two maps are compared as strings.
    for (const auto& [name, content] : files)
        described[name] = sha256(content) + " " + std::to_string(content.size());
    return described;
}

// Turns \xHH escapes back into bytes: "a\x20b" becomes "a b". Other uses of a backslash give
// nullopt, so a literal backslash has to be written as \x5c.
std::optional<std::string> unescapedName(std::string_view text) {
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            name += text[i];
            continue;
        }
        // An escape takes four characters, so the last one, at i + 3, must still lie inside the
        // text. The digits are checked here because stoi would accept a sign or a blank, or throw
        // on other characters.
        if (i + 3 >= text.size() || text[i + 1] != 'x' ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            return std::nullopt;
        }
        name += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
        // Skips the x and both digits; the loop's own increment steps over the backslash.
        i += 3;
    }
    return name;
}

// Reads NAME.expect; reports what is wrong with it and gives nothing when it is malformed.
std::optional<Expectation> readExpectation(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return std::nullopt;
    }
    // The flags below record which lines have been seen, so the lines may come in any order and
    // rules that span several lines are checked after the loop.
    Expectation expected;
    int outcomes = 0;
    bool hasKey = false;
    bool hasReason = false;
    std::string problem;
    std::string line;
    // Reading stops at the first problem, so a malformed file yields one message, with its line
    // number counted from 1.
    for (int number = 1; problem.empty() && std::getline(in, line); ++number) {
        const std::string at = path.filename().string() + ":" + std::to_string(number) + ": ";
        if (line.empty() || line[0] == '#') continue;
        const std::size_t space = line.find(' ');
        const std::string keyword = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        // A second key line, or one without text, fails this condition and ends in the last branch
        // as an unknown line. An empty key therefore can't be written in an .expect file; a test
        // of its own covers that case.
        if (keyword == "key" && !rest.empty() && !hasKey) {
            hasKey = true;
            expected.key = rest;
        } else if (keyword == "outcome" && (rest == "done" || rest == "failed")) {
            // Counted rather than flagged, so that both a missing and a repeated outcome line are
            // caught by the check after the loop.
            ++outcomes;
            expected.done = rest == "done";
        } else if (keyword == "reason" && !rest.empty() && !hasReason) {
            hasReason = true;
            expected.reason = rest;
        } else if (keyword == "file") {
            // file SHA-256 SIZE NAME
            const std::size_t sizeAt = rest.find(' ');
            // Only the first two blanks separate fields, so a name may itself contain blanks. With
            // a 64-digit digest and size 3, sizeAt is 64 and nameAt is 66, and the rest from 67 on
            // is the name.
            const std::size_t nameAt =
                sizeAt == std::string::npos ? sizeAt : rest.find(' ', sizeAt + 1);
            const std::string digest = rest.substr(0, sizeAt);
            const std::string size =
                nameAt == std::string::npos ? "" : rest.substr(sizeAt + 1, nameAt - sizeAt - 1);
            const std::optional<std::string> name =
                nameAt == std::string::npos
                    ? std::nullopt
                    : unescapedName(std::string_view(rest).substr(nameAt + 1));
            // Capitals are refused because the digest is later compared as text with what sha256
            // gives.
            if (digest.size() != 64 ||
                digest.find_first_not_of("0123456789abcdef") != std::string::npos) {
                problem = at + "a file line needs the lowercase SHA-256 of the content";
            } else if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos ||
                       (size.size() > 1 && size[0] == '0')) {
                // A leading zero is refused as well: "03" would never equal the "3" that
                // std::to_string writes in digests.
                problem = at + "a file line needs the content's size in bytes after its SHA-256";
            } else if (!name || name->empty()) {
                problem = at + "a file line ends with the name, written with \\xHH escapes";
            } else if (!expected.files.emplace(*name, digest + " " + size).second) {
                // Files are keyed by name, so a repeated name would otherwise be dropped silently
                // by emplace.
                problem = at + "the name '" + *name + "' is listed twice";
            }
        } else {
            problem = at + "not a line of an .expect file: '" + line + "'";
        }
    }
    if (problem.empty() && outcomes != 1)
        problem = path.filename().string() + ": needs exactly one line 'outcome done|failed'";
    // The two flags must differ: a failure needs a reason and a success must not have one. Equal
    // values mean either done with a reason or failed without one.
    if (problem.empty() && hasReason == expected.done) {
        problem =
            path.filename().string() + (expected.done ? ": a reason goes with 'outcome failed' only"
                                                      : ": 'outcome failed' needs a 'reason' line");
    }
    if (!problem.empty()) {
        ADD_FAILURE() << problem;
        return std::nullopt;
    }
    return expected;
}

// An unpacking's outcome, in the words of an .expect file.
std::string describe(const UnpackResult& result) {
    // The error in brackets is for the person reading the test output; readExpectation would not
    // accept it as an outcome line.
    std::string out = result.done ? "outcome done\n" : "outcome failed (" + result.error + ")\n";
    for (const auto& [name, digest] : digests(result.files))
        out += "file " + digest + " " + escapedName(name) + "\n";
    return out;
}

TEST(ArchiveReader, EveryFixtureUnpacksAsItsExpectFileSays) {
    // Each archive NAME.bin of fixtures/archive carries its outcome in NAME.expect beside it.
    std::set<std::string> archives, expectations;
    // Stems are collected into two sets first, so that a .bin without its .expect and an .expect
    // without its .bin are both reported, whatever order the directory is listed in.
    for (const auto& entry : std::filesystem::directory_iterator(fixtureFolder())) {
        const std::filesystem::path& path = entry.path();
        const std::string file = path.filename().string();
        if (path.extension() == ".bin") {
            archives.insert(path.stem().string());
        } else if (path.extension() == ".expect") {
            expectations.insert(path.stem().string());
        } else if (file != "README.md" && file != "make_fixtures.cpp") {
            ADD_FAILURE() << file << " is neither an archive (.bin) nor an expectation (.expect)";
        }
    }
    ASSERT_FALSE(archives.empty());
    for (const std::string& stem : expectations) {
        EXPECT_TRUE(archives.contains(stem)) << stem << ".expect has no archive " << stem << ".bin";
    }

    for (const std::string& stem : archives) {
        const std::string archive = stem + ".bin";
        if (!expectations.contains(stem)) {
            // Reported without ending the test, so the remaining fixtures are still checked.
            ADD_FAILURE() << archive << " has no " << stem << ".expect beside it";
            continue;
        }
        std::optional<Expectation> expected = readExpectation(fixture(stem + ".expect"));
        if (!expected) continue;  // the failure is reported
#ifdef _WIN32
        // A name that is a plain file name elsewhere but not on Windows: nothing is extracted.
        for (const auto& [name, digest] : expected->files) {
            if (windowsRefusesName(name)) {
                expected->done = false;
                expected->reason = "not a plain file name";
                // The break after this is needed: clearing the map invalidates the iterator of the
                // loop running over it.
                expected->files.clear();
                break;
            }
        }
#endif

        // A new folder for each archive, so files from one fixture can't show up in the result of
        // the next.
        TempDir folder;
        const UnpackResult result = unpackInto(fixture(archive), expected->key, folder.path());
        const std::string actual = "what it gave:\n" + describe(result);
        EXPECT_EQ(result.done, expected->done) << archive << ": " << actual;
        // The reason can't be empty here, because readExpectation demands one for a failure; an
        // empty one would be found in any message.
        if (!expected->done) {
            EXPECT_NE(result.error.find(expected->reason), std::string::npos)
                << archive << ": the failure does not say \"" << expected->reason << "\"; "
                << actual;
        }
        EXPECT_EQ(digests(result.files), expected->files) << archive << ": " << actual;
        // And the byte-by-byte reader of tests/support agrees, byte for byte.
        expectSameOutcome(result, expectedUnpack(readFile(fixture(archive)), expected->key),
                          archive);
    }
}

TEST(ArchiveReader, TwoFileFixtureHasTheDocumentedLayout) {
    // The worked example of docs/format.md, byte for byte, as its hex dump shows it.
    const Bytes archive = readFile(fixture("two-files.bin"));
    std::string hex;
    for (const std::uint8_t byte : archive) {
        // Two hex digits, a blank and the terminating zero fill the four chars exactly.
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x ", byte);
        hex += digits;
    }
    EXPECT_EQ(hex,
              "03 c2 24 ee 7e 51 7c 65 6e 64 7c db 3f 7c 65 6e "
              "64 7c 92 74 be 7c 65 6e 64 7c 7c 65 6e 64 7c ");
    ASSERT_EQ(archive.size(), 31u);
    EXPECT_EQ(archive[0], 3);
    // Names come first, then contents, each closed by a marker. The names take bytes 1-5 and
    // 11-12, the first content 18-20. The second file is empty, so its marker at 26 directly
    // follows the one that starts at 21 and ends at 25.
    for (std::size_t markerAt : {6u, 13u, 21u, 26u}) {
        EXPECT_EQ(Bytes(archive.begin() + markerAt, archive.begin() + markerAt + 5),
                  reference::kMarker);
    }
    // The cipher starts again from the beginning of the key for each segment: both the name at
    // offset 1 and the content at offset 18 match a fresh call of cipher.
    EXPECT_EQ(Bytes(archive.begin() + 1, archive.begin() + 6),
              cipher(bytesOf("abcde"), kFixtureKey));
    EXPECT_EQ(Bytes(archive.begin() + 18, archive.begin() + 21),
              cipher(bytesOf("123"), kFixtureKey));
}

TEST(ArchiveReader, AnotherKeyFindsEveryFileUnderOtherNamesOrIsNoticed) {
    // Nothing in an archive tells a wrong key text from the right one; but a wrong one mostly
    // turns a name into bytes that no stored name holds, and is then refused as not fitting.
    const Bytes archive = readFile(fixture("two-files.bin"));
    // Both counters must end above zero, which proves that the chosen keys exercise both outcomes:
    // wrong names accepted and wrong names refused.
    int found = 0, noticed = 0;
    for (const std::string key : {"10", "0000000000", "11010011", "1001", "111", "0110"}) {
        TempDir folder;
        const UnpackResult result = unpackInto(fixture("two-files.bin"), key, folder.path());
        expectSameOutcome(result, expectedUnpack(archive, key), key);
        if (result.done) {
            ++found;
            // The count byte is not enciphered, so even a wrong key that passes still gives two
            // files.
            EXPECT_EQ(result.files.size(), 2u) << key;
            EXPECT_EQ(result.files.count("abcde"), 0u) << key;
        } else if (result.error.find("does not fit") != std::string::npos) {
            ++noticed;
            EXPECT_TRUE(result.files.empty()) << key;
        }
    }
    EXPECT_GT(found, 0);
    EXPECT_GT(noticed, 0);
}

TEST(ArchiveReader, OddArchivesReadAsTheByteByByteReaderReadsThem) {
    // Well-formed archives, then the same with markers written over cipher text, "|end" written
    // before a marker, the count byte changed, or the end cut off.
    std::mt19937 random(20240601);
    // Gives 0 to below - 1, and below must not be 0. The remainder is taken by hand because
    // mt19937 yields the same numbers with every standard library, while the standard
    // distributions may not; a failing round can so be repeated elsewhere.
    auto pick = [&](int below) {
        return static_cast<int>(random() % static_cast<unsigned>(below));
    };
    const std::string letters = "abcdexyz|end.";
    TempDir dir;
    for (int round = 0; round < 400; ++round) {
        // One to nine characters, mostly 0 and 1, with a q in about one of eight places to cover
        // key text that is not binary digits.
        std::string key;
        const int keyLength = 1 + pick(9);
        for (int i = 0; i < keyLength; ++i)
            key += pick(8) == 0 ? 'q' : static_cast<char>('0' + pick(2));
        // The letters include the marker's own characters and a dot, so names can look like pieces
        // of a marker or come out as "." or "..".
        const int count = 1 + pick(4);
        std::vector<std::string> names;
        std::vector<Bytes> contents;
        for (int i = 0; i < count; ++i) {
            std::string name;
            for (int n = 1 + pick(8); n > 0; --n)
                name += letters[static_cast<std::size_t>(pick(13))];
            names.push_back(name);
            contents.push_back(randomBytes(static_cast<std::size_t>(pick(40)),
                                           static_cast<unsigned>(round * 10 + i)));
        }
        Bytes archive = reference::buildArchive(names, contents, key);
        // Up to three changes, applied on top of one another. A cut may leave the archive empty;
        // the loop then stops, since there is no count byte left to change and pick can't take 0.
        for (int changes = pick(4); changes > 0 && !archive.empty(); --changes) {
            switch (pick(4)) {
                case 0:
                case 1: {
                    const Bytes& put = pick(2) == 0 ? reference::kMarker : bytesOf("|end");
                    // Starts at 1 so the count byte is left to the case below. The offset may
                    // equal the archive's size, in which case nothing is written, and a marker
                    // near the end is cut short.
                    const std::size_t at =
                        1 + static_cast<std::size_t>(pick(static_cast<int>(archive.size())));
                    for (std::size_t i = 0; i < put.size() && at + i < archive.size(); ++i)
                        archive[at + i] = put[i];
                    break;
                }
                case 2:
                    // 0 and 1 mean no files, while values up to 7 can promise more files than the
                    // archive holds.
                    archive[0] = static_cast<std::uint8_t>(pick(8));
                    break;
                default:
                    // The new size runs from 0 to the present one, so the cut may remove
                    // everything or nothing.
                    archive.resize(
                        static_cast<std::size_t>(pick(static_cast<int>(archive.size()) + 1)));
                    break;
            }
        }
        // Archive and output folder carry the round number, so nothing left by an earlier round
        // affects this one.
        const std::filesystem::path path = dir / ("archive" + std::to_string(round));
        writeFile(path, archive);
        const std::filesystem::path folder = dir / ("out" + std::to_string(round));
        std::filesystem::create_directory(folder);
        const UnpackResult result = unpackInto(path, key, folder);
        expectSameOutcome(result, expectedUnpack(archive, key), "round " + std::to_string(round));
        // Later rounds would only add noise; the number in the message identifies the first
        // failing one.
        if (HasFailure()) break;
    }
}

TEST(ArchiveReader, MarkersSplitAcrossReadBlocksAreFoundWhereTheyAre) {
    const std::string key = "1011";
    TempDir dir;
    for (std::size_t before = 0; before <= 5; ++before) {
        // The archive begins with the count byte and "big" + marker (9 bytes), so the big file's
        // segment starts at offset 9: its real marker straddles the first block boundary.
        const std::size_t bigSize = kJobBlockSize - 9 - before;
        const Bytes big = randomBytes(bigSize, static_cast<unsigned>(before));
        const Bytes wellFormed =
            reference::buildArchive({"big", "next"}, {big, bytesOf("tail data")}, key);
        // And a marker written over cipher text across the boundary, inside the big file.
        Bytes split = reference::buildArchive({"big", "next"}, {big, randomBytes(70000, 3)}, key);
        // The filler goes in at kJobBlockSize - before, the very place where the marker is then
        // written, so the marker replaces filler and no cipher text is lost.
        split.insert(split.begin() + 9 + static_cast<std::ptrdiff_t>(bigSize), 64, 'x');
        // With before at 3, "|en" ends the first block and "d|" begins the second. At 0 the marker
        // starts right on the boundary and at 5 it ends there, so the uncut neighbours of the four
        // split positions are covered too.
        std::copy(reference::kMarker.begin(), reference::kMarker.end(),
                  split.begin() + static_cast<std::ptrdiff_t>(kJobBlockSize - before));

        for (const Bytes* archive : std::vector<const Bytes*>{&wellFormed, &split}) {
            const std::string what =
                (archive == &wellFormed ? "well formed, " : "split, ") + std::to_string(before);
            const std::filesystem::path path = dir / "archive";
            writeFile(path, *archive);
            TempDir folder;
            const UnpackResult result = unpackInto(path, key, folder.path());
            expectSameOutcome(result, expectedUnpack(*archive, key), what);
            // Here the content is known without the reference reader, so it is also checked
            // directly; in the other archive the inserted marker ends the file early.
            if (archive == &wellFormed) {
                EXPECT_EQ(result.files.at("big"), big) << what;
            }
        }
    }
}

TEST(ArchiveReader, NamesThatAreNotPlainFileNamesAreRefusedBeforeAnythingIsCreated) {
    const std::string key = "110";
    const std::string tooLong(ArchiveReader::kMaxNameBytes + 1, 'n');
    // "a\x98" is kept apart from "b" because a hex escape would otherwise take the b as another
    // digit. "line\nbreak/x" breaks two rules and shows that the byte check comes before the
    // plain-name check. The explicit length 4 keeps the leading zero byte, which leaves nothing in
    // front of it and so an empty name.
    const struct {
        std::string name;
        std::string saying;
    } cases[] = {
        {"a/b", "not a plain file name"},
        {"a\\b", "not a plain file name"},
        {"line\nbreak/x", "does not fit"},
        {"two\nlines", "does not fit"},
        {"a\x98" "b", "does not fit"},
        {"\x7F", "does not fit"},
        {"..", "not a plain file name"},
        {".", "not a plain file name"},
        {"", "empty name"},
        {std::string("\0abc", 4), "empty name"},
        {tooLong, "longer than"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::filesystem::path path = dir / "archive";
        // The bad name comes second, so a reader that created files while still checking names
        // would leave "good" behind.
        writeFile(path,
                  reference::buildArchive({"good", c.name}, {bytesOf("1"), bytesOf("2")}, key));
        TempDir folder;
        const UnpackResult result = unpackInto(path, key, folder.path());
        EXPECT_FALSE(result.done) << c.saying;
        EXPECT_NE(result.error.find(c.saying), std::string::npos) << result.error;
        EXPECT_EQ(result.error.find('\n'), std::string::npos) << result.error;  // one line
        EXPECT_TRUE(result.files.empty()) << c.saying;
    }
}

TEST(ArchiveReader, AHugeNameKeepsOnlyWhatCanMatter) {
    // Only the part of a name before its first zero byte counts, however long the rest.
    const std::string key = "1101";
    TempDir dir;
    // The explicit length keeps the zero byte in the string. The stored name is more than three
    // times the limit, yet must not be refused as too long, because "abc" is all that counts.
    std::string name = std::string("abc\0", 4) + std::string(3 * ArchiveReader::kMaxNameBytes, 'z');
    writeFile(dir / "archive", reference::buildArchive({name}, {bytesOf("content")}, key));
    TempDir folder;
    const UnpackResult result = unpackInto(dir / "archive", key, folder.path());
    EXPECT_TRUE(result.done) << result.error;
    EXPECT_EQ(result.files, (Files{{"abc", bytesOf("content")}}));
}

TEST(ArchiveReader, NeverWritesThroughWhatIsNotARegularFileOfThatName) {
    const std::string key = "110";
    TempDir dir;
    const std::filesystem::path folder = dir / "folder";
    std::filesystem::create_directory(folder);
    writeFile(dir / "target", std::string("keep me"));
    const Bytes archive =
        reference::buildArchive({"first", "x"}, {bytesOf("1"), bytesOf("2")}, key);

    // The two symbolic links must stay first, since the loop below recognises them by their index.
    // One points to an existing file, the other to nothing, where writing through it would create
    // "nowhere".
    const std::function<void(const std::filesystem::path&)> makers[] = {
        [&](const std::filesystem::path& x) { createSymlink(dir / "target", x); },
        [&](const std::filesystem::path& x) { createSymlink(dir / "nowhere", x); },
#ifndef _WIN32
        [&](const std::filesystem::path& x) { ASSERT_EQ(mkfifo(x.c_str(), 0600), 0); },
#endif
        [&](const std::filesystem::path& x) { std::filesystem::create_directory(x); },
    };
    for (const auto& make : makers) {
        if (&make - makers < 2 && !symlinksWork()) continue;  // no symbolic links here (wine)
        writeFile(dir / "archive", archive);
        // Sits under the name of the second file, so the missing "first" shows that the obstacle
        // is noticed before extraction begins.
        make(folder / "x");
        const UnpackResult result = unpackInto(dir / "archive", key, folder);
        EXPECT_FALSE(result.done);
        EXPECT_TRUE(result.files.empty()) << result.error;  // not even "first"
        EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
        EXPECT_EQ(readFile(dir / "target"), bytesOf("keep me"));
        // Removes the link itself and not its target, so "target" is still there for the next
        // maker.
        std::filesystem::remove(folder / "x");
    }
}

TEST(ArchiveReader, NeverWritesOverTheArchiveItself) {
    const std::string key = "110";
    TempDir dir;
    const Bytes archive =
        reference::buildArchive({"first", "archive"}, {bytesOf("1"), bytesOf("2")}, key);
    writeFile(dir / "archive", archive);
    std::filesystem::create_directory(dir / "sub");
    // The hard link is the same file under another path, so comparing paths would not be enough to
    // recognise the archive in "sub".
    std::filesystem::create_hard_link(dir / "archive", dir / "sub" / "archive");
    for (const std::filesystem::path& folder : {dir.path(), dir / "sub"}) {
        const UnpackResult result = unpackInto(dir / "archive", key, folder);
        EXPECT_FALSE(result.done);
        EXPECT_NE(result.error.find("archive itself"), std::string::npos) << result.error;
        EXPECT_EQ(readFile(dir / "archive"), archive);
        EXPECT_FALSE(std::filesystem::exists(folder / "first"));
    }
}

TEST(ArchiveReader, EmptyKeyFailsBeforeAnyFileExistsUnlessTheArchiveHoldsNone) {
    TempDir folder;
    const UnpackResult twoFiles = unpackInto(fixture("two-files.bin"), "", folder.path());
    EXPECT_FALSE(twoFiles.done);
    EXPECT_NE(twoFiles.error.find("key text is empty"), std::string::npos) << twoFiles.error;
    EXPECT_TRUE(twoFiles.files.empty());
    // With no files to decipher, the missing key doesn't matter; expectedUnpack follows the same
    // order.
    EXPECT_TRUE(unpackInto(fixture("count-one.bin"), "", folder.path()).done);
}

TEST(ArchiveReader, ExistingFilesAreReplacedAndTheSecondOfTwoSameNamesWins) {
    const std::string key = "10110";
    TempDir dir;
    writeFile(dir / "archive", reference::buildArchive({"same", "same"},
                                                       {bytesOf("first"), bytesOf("second")}, key));
    std::filesystem::create_directory(dir / "out");
    // Longer than the new content on purpose: if the file were overwritten without being
    // truncated, its old tail would show in the comparison.
    writeFile(dir / "out" / "same", std::string("an older and longer file"));
    const UnpackResult result = unpackInto(dir / "archive", key, dir / "out");
    EXPECT_TRUE(result.done) << result.error;
    EXPECT_EQ(result.files, (Files{{"same", bytesOf("second")}}));
}

TEST(ArchiveReader, ProgressRunsOverTheWholeArchiveAndStopKeepsWhatWasRead) {
    const std::string key = "1100101";
    TempDir dir;
    const Bytes small = bytesOf("small file"), large = randomBytes(2 * kJobBlockSize, 5);
    const Bytes archive = reference::buildArchive({"small", "large"}, {small, large}, key);
    writeFile(dir / "archive", archive);

    {
        RecordingObserver observer;
        ArchiveReader reader(dir / "archive");
        EXPECT_EQ(reader.size(), archive.size());
        // Names have to be read before extract, which creates the files under them. finish(false)
        // then leaves the archive in place for the second half of this test.
        reader.readNames(KeyStream(key), observer);
        EXPECT_EQ(reader.names(), (std::vector<std::string>{"small", "large"}));
        reader.extract(dir.path(), observer);
        reader.finish(false);
        // The archive is two blocks plus 41 bytes long: 36 bytes before the large content and 5
        // for its marker. That makes two full blocks and a short third one.
        ASSERT_EQ(observer.progress.size(), 3u);  // one report per block read
        EXPECT_EQ(observer.progress[0].first, kJobBlockSize);
        EXPECT_EQ(observer.progress.back(),
                  std::make_pair<std::uint64_t>(archive.size(), archive.size()));
    }

    std::filesystem::create_directory(dir / "stopped");
    RecordingObserver observer;
    observer.stopBeforeRead = 1;  // after the first block
    ArchiveReader reader(dir / "archive");
    reader.readNames(KeyStream(key), observer);
    // readNames finishes normally since both names lie in the first block; the stop comes when
    // extract asks for the second.
    EXPECT_THROW(reader.extract(dir / "stopped", observer), JobStopped);
    EXPECT_THROW(reader.finish(true), JobError);  // an archive not fully unpacked stays
    EXPECT_TRUE(std::filesystem::exists(dir / "archive"));
    // Everything in the first block was written: all of "small", the start of "large".
    const std::size_t largeStart = 1 + (5 + 5) * 2 + small.size() + 5;
    const Files files = filesIn(dir / "stopped");
    EXPECT_EQ(files.at("small"), small);
    EXPECT_EQ(files.at("large"),
              Bytes(large.begin(),
                    large.begin() + static_cast<std::ptrdiff_t>(kJobBlockSize - largeStart)));
}

TEST(ArchiveReader, DeletesTheArchiveOnlyWhenAskedAfterSuccess) {
    TempDir dir;
    std::filesystem::copy_file(fixture("two-files.bin"), dir / "archive");
    std::filesystem::create_directory(dir / "out");
    RecordingObserver observer;
    {
        // The inner scope ends this reader before the archive is opened again below.
        ArchiveReader reader(dir / "archive");
        reader.readNames(KeyStream(kFixtureKey), observer);
        reader.extract(dir / "out", observer);
        reader.finish(false);
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "archive"));
    ArchiveReader reader(dir / "archive");
    reader.readNames(KeyStream(kFixtureKey), observer);
    // Extracts over the files of the first run, which are replaced, so the final comparison still
    // sees exactly two.
    reader.extract(dir / "out", observer);
    reader.finish(true);
    EXPECT_FALSE(std::filesystem::exists(dir / "archive"));
    EXPECT_EQ(filesIn(dir / "out"), (Files{{"abcde", bytesOf("123")}, {"xy", {}}}));
}

TEST(ArchiveReader, AnArchiveThatCannotBeOpenedFailsWithItsName) {
    TempDir dir;
    // The constructor itself opens the archive, so the failure is expected there, before any names
    // are read. An exception of another type would escape this handler and fail the test.
    try {
        ArchiveReader reader(dir / "missing");
        ADD_FAILURE() << "opened a missing archive";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find((dir / "missing").string()), std::string::npos);
    }
}

}  // namespace
}  // namespace kavrel
