#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <random>

#include "archive/ArchiveReader.h"
#include "platform/CodePage.h"
#include "support/ArchiveTesting.h"
#include "support/ReferenceArchive.h"

namespace kavrel {
namespace {

using namespace testing_support;
using reference::bytesOf;
using reference::cipher;
using reference::join;

const std::string kFixtureKey = "1101001";  // the key the fixture archives were made with

std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(KAVREL_FIXTURES) / "archive" / name;
}

// What unpacking must give, worked out from the byte-by-byte reader, with the two places where
// this reader is stricter: a name that is not a plain file name is refused before anything is
// created, and a file whose segment runs into the end of the archive fails the job (the old
// reader took its last five bytes for the marker and went on).
UnpackResult expectedUnpack(const Bytes& archive, const std::string& key) {
    UnpackResult expected;
    if (archive.empty()) return expected;
    const int count = archive[0] - 1;
    if (count <= 0) {
        expected.done = true;
        return expected;
    }
    if (key.empty()) return expected;
    const reference::Unpacked old = reference::unpack(archive, key);
    std::vector<std::string> names;
    for (const std::string& stored : old.names) {
        const std::string name = fromStoredName(stored);
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of("/\\") != std::string::npos) {
            return expected;
        }
        names.push_back(name);
    }
    for (int i = 0; i < count; ++i) {
        const auto& content = old.contents[static_cast<std::size_t>(i)];
        if (!content.closed) {
            expected.files[names[static_cast<std::size_t>(i)]] = content.read;
            return expected;
        }
        expected.files[names[static_cast<std::size_t>(i)]] = content.data;
    }
    expected.done = true;
    return expected;
}

void expectSameOutcome(const UnpackResult& actual, const UnpackResult& expected,
                       const std::string& what) {
    EXPECT_EQ(actual.done, expected.done) << what << ": " << actual.error;
    EXPECT_EQ(actual.files, expected.files) << what;
}

TEST(ArchiveReader, FixturesReadAsArchivesHaveAlwaysBeenRead) {
    // The names and contents the fixtures were made from are listed in fixtures/archive/README.md.
    const std::string key = kFixtureKey;
    const auto wrongPlace = [&](const Bytes& plain, std::uint64_t packedAt) {
        return cipher(cipher(plain, key, packedAt), key, 0);  // packed at one place, read at 0
    };
    const std::string shiftedName = [&] {
        const Bytes name = wrongPlace(bytesOf("de"), 8);
        return fromStoredName(std::string(name.begin(), name.end()));
    }();
    const struct {
        std::string fixture;
        bool done;
        std::string saying;
        Files files;
    } cases[] = {
        {"two-files.bin", true, "", {{"abcde", bytesOf("123")}, {"xy", {}}}},
        {"cyrillic-name.bin", true, "", {{"Отчёт.txt", bytesOf("данные\n")}}},
        {"zero-in-name.bin", true, "", {{"name", bytesOf("x")}}},
        {"count-zero.bin", true, "", {}},
        {"count-one.bin", true, "", {}},
        // Names "one", "two", then the first content read as a name; the second content goes to
        // "one", and "two" meets the end of the archive.
        {"count-too-large.bin", false, "cut short", {{"one", bytesOf("second")}, {"two", {}}}},
        {"count-far-too-large.bin", false, "cut short", {}},
        // The marker inside the first file's cipher text ends it early; the rest of it becomes
        // the second file, deciphered from the start of the key stream; the third gets the
        // second's content; the third's own content is never read.
        {"marker-in-content.bin",
         true,
         "",
         {{"a", bytesOf("AAAA")}, {"b", wrongPlace(bytesOf("BBBB"), 9)}, {"c", bytesOf("second")}}},
        // The same inside the first name: the rest of it is the second name, and every content
        // comes one file late, the first being the second name.
        {"marker-in-name.bin", true, "", {{"abc", bytesOf("zz")}, {shiftedName, bytesOf("first")}}},
        // Cipher text ending in "|end": the marker is complete one byte into the real one.
        {"marker-overlap.bin",
         true,
         "",
         {{"p", bytesOf("text")},
          {"q", cipher(join({bytesOf("end|"), cipher(bytesOf("tail"), key)}), key)}}},
        {"truncated-in-content.bin", false, "cut short", {{"data", bytesOf("01234567")}}},
        {"truncated-in-marker.bin",
         false,
         "cut short",
         {{"data", join({bytesOf("0123456789"), cipher(bytesOf("|en"), key, 10)})}}},
        // A name cut off by the end of the archive: shorter than five bytes it stays whole,
        // longer it loses five.
        {"short-name-at-end.bin", false, "cut short", {{"ab", {}}}},
        {"long-name-at-end.bin", false, "cut short", {{"ab", {}}}},
        {"empty.bin", false, "is empty", {}},
    };
    for (const auto& c : cases) {
        TempDir folder;
        const UnpackResult result = unpackInto(fixture(c.fixture), key, folder.path());
        EXPECT_EQ(result.done, c.done) << c.fixture << ": " << result.error;
        EXPECT_NE(result.error.find(c.saying), std::string::npos)
            << c.fixture << ": " << result.error;
        EXPECT_EQ(result.files, c.files) << c.fixture;
        expectSameOutcome(result, expectedUnpack(readFile(fixture(c.fixture)), key), c.fixture);
    }
}

TEST(ArchiveReader, TwoFileFixtureHasTheDocumentedLayout) {
    const Bytes archive = readFile(fixture("two-files.bin"));
    ASSERT_EQ(archive.size(), 31u);
    EXPECT_EQ(archive[0], 3);
    for (std::size_t markerAt : {6u, 13u, 21u, 26u}) {
        EXPECT_EQ(Bytes(archive.begin() + markerAt, archive.begin() + markerAt + 5),
                  reference::kMarker);
    }
    EXPECT_EQ(Bytes(archive.begin() + 1, archive.begin() + 6),
              cipher(bytesOf("abcde"), kFixtureKey));
    EXPECT_EQ(Bytes(archive.begin() + 18, archive.begin() + 21),
              cipher(bytesOf("123"), kFixtureKey));
}

TEST(ArchiveReader, AnotherKeyStillFindsEveryFileUnderOtherNames) {
    const Bytes archive = readFile(fixture("two-files.bin"));
    for (const std::string key : {"10", "0000000000", "11010011"}) {
        TempDir folder;
        const UnpackResult result = unpackInto(fixture("two-files.bin"), key, folder.path());
        EXPECT_TRUE(result.done) << key << ": " << result.error;
        EXPECT_EQ(result.files.size(), 2u) << key;
        EXPECT_EQ(result.files.count("abcde"), 0u) << key;
        expectSameOutcome(result, expectedUnpack(archive, key), key);
    }
}

TEST(ArchiveReader, OddArchivesReadAsTheByteByByteReaderReadsThem) {
    // Well-formed archives, then the same with markers written over cipher text, "|end" written
    // before a marker, the count byte changed, or the end cut off.
    std::mt19937 random(20240601);
    auto pick = [&](int below) {
        return static_cast<int>(random() % static_cast<unsigned>(below));
    };
    const std::string letters = "abcdexyz|end.";
    TempDir dir;
    for (int round = 0; round < 400; ++round) {
        std::string key;
        const int keyLength = 1 + pick(9);
        for (int i = 0; i < keyLength; ++i)
            key += pick(8) == 0 ? 'q' : static_cast<char>('0' + pick(2));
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
        for (int changes = pick(4); changes > 0 && !archive.empty(); --changes) {
            switch (pick(4)) {
                case 0:
                case 1: {
                    const Bytes& put = pick(2) == 0 ? reference::kMarker : bytesOf("|end");
                    const std::size_t at =
                        1 + static_cast<std::size_t>(pick(static_cast<int>(archive.size())));
                    for (std::size_t i = 0; i < put.size() && at + i < archive.size(); ++i)
                        archive[at + i] = put[i];
                    break;
                }
                case 2:
                    archive[0] = static_cast<std::uint8_t>(pick(8));
                    break;
                default:
                    archive.resize(
                        static_cast<std::size_t>(pick(static_cast<int>(archive.size()) + 1)));
                    break;
            }
        }
        const std::filesystem::path path = dir / ("archive" + std::to_string(round));
        writeFile(path, archive);
        const std::filesystem::path folder = dir / ("out" + std::to_string(round));
        std::filesystem::create_directory(folder);
        const UnpackResult result = unpackInto(path, key, folder);
        expectSameOutcome(result, expectedUnpack(archive, key), "round " + std::to_string(round));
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
        split.insert(split.begin() + 9 + static_cast<std::ptrdiff_t>(bigSize), 64, 'x');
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
            if (archive == &wellFormed) {
                EXPECT_EQ(result.files.at("big"), big) << what;
            }
        }
    }
}

TEST(ArchiveReader, NamesThatAreNotPlainFileNamesAreRefusedBeforeAnythingIsCreated) {
    const std::string key = "110";
    const std::string tooLong(ArchiveReader::kMaxNameBytes + 1, 'n');
    const struct {
        std::string name;
        std::string saying;
    } cases[] = {
        {"a/b", "not a plain file name"},
        {"a\\b", "not a plain file name"},
        {"line\nbreak/x", "not a plain file name"},
        {"..", "not a plain file name"},
        {".", "not a plain file name"},
        {"", "empty name"},
        {std::string("\0abc", 4), "empty name"},
        {tooLong, "longer than"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::filesystem::path path = dir / "archive";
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

    const std::function<void(const std::filesystem::path&)> makers[] = {
        [&](const std::filesystem::path& x) { std::filesystem::create_symlink(dir / "target", x); },
        [&](const std::filesystem::path& x) {
            std::filesystem::create_symlink(dir / "nowhere", x);
        },
        [&](const std::filesystem::path& x) { ASSERT_EQ(mkfifo(x.c_str(), 0600), 0); },
        [&](const std::filesystem::path& x) { std::filesystem::create_directory(x); },
    };
    for (const auto& make : makers) {
        writeFile(dir / "archive", archive);
        make(folder / "x");
        const UnpackResult result = unpackInto(dir / "archive", key, folder);
        EXPECT_FALSE(result.done);
        EXPECT_TRUE(result.files.empty()) << result.error;  // not even "first"
        EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
        EXPECT_EQ(readFile(dir / "target"), bytesOf("keep me"));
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
    EXPECT_TRUE(unpackInto(fixture("count-one.bin"), "", folder.path()).done);
}

TEST(ArchiveReader, ExistingFilesAreReplacedAndTheSecondOfTwoSameNamesWins) {
    const std::string key = "10110";
    TempDir dir;
    writeFile(dir / "archive", reference::buildArchive({"same", "same"},
                                                       {bytesOf("first"), bytesOf("second")}, key));
    std::filesystem::create_directory(dir / "out");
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
        reader.readNames(KeyStream(key), observer);
        EXPECT_EQ(reader.names(), (std::vector<std::string>{"small", "large"}));
        reader.extract(dir.path(), observer);
        reader.finish(false);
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
        ArchiveReader reader(dir / "archive");
        reader.readNames(KeyStream(kFixtureKey), observer);
        reader.extract(dir / "out", observer);
        reader.finish(false);
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "archive"));
    ArchiveReader reader(dir / "archive");
    reader.readNames(KeyStream(kFixtureKey), observer);
    reader.extract(dir / "out", observer);
    reader.finish(true);
    EXPECT_FALSE(std::filesystem::exists(dir / "archive"));
    EXPECT_EQ(filesIn(dir / "out"), (Files{{"abcde", bytesOf("123")}, {"xy", {}}}));
}

TEST(ArchiveReader, AnArchiveThatCannotBeOpenedFailsWithItsName) {
    TempDir dir;
    try {
        ArchiveReader reader(dir / "missing");
        ADD_FAILURE() << "opened a missing archive";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find((dir / "missing").string()), std::string::npos);
    }
}

}  // namespace
}  // namespace kavrel
