/*
 * Runs the archive writer from start to end in temporary folders. The constructor must refuse bad
 * input before an archive is created or changed, run() writes the archive and reports to an
 * observer, and finish() decides whether the sources go. The writer draws the key text itself, so
 * a test reads keyText() after a successful run and only then builds the expected bytes or unpacks
 * the archive for comparison. The observer used for per-file checks depends on the file callback
 * coming before the first question or report about that file.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>

#include "archive/ArchiveWriter.h"
#include "support/ArchiveTesting.h"
#include "support/ReferenceArchive.h"

namespace kavrel {
namespace {

using namespace testing_support;
using reference::bytesOf;

// Records which file each progress report belongs to.
struct PackObserver : RecordingObserver {
    // Indexes in the order they were announced. An index appears again when the writer begins anew
    // with another key text.
    std::vector<std::size_t> started;
    std::vector<std::size_t> progressFile;  // the file of each entry of `progress`
    // No file has the index -1, so by default this observer lets the job run to its end.
    int stopInFile = -1;                    // stop in this file ...
    int stopAtAsk = 0;                      // ... when asked for the n-th time in it (from 0)
    int askedInFile = 0;

    // The callback keeps a pointer to this observer, so the observer must outlive the run it is
    // passed to. Each start sets the count of asks back to 0, which makes stopAtAsk count within
    // one file.
    FileStarted onFile() {
        return [this](std::size_t index) {
            started.push_back(index);
            askedInFile = 0;
        };
    }
    // Needs onFile() to be passed to run() as well, because back() on an empty list is undefined.
    // The && leaves the count alone in other files. With stopInFile 1 and stopAtAsk 1, the first
    // ask in file 1 compares 0 with 1 and goes on, the second compares 1 with 1 and stops.
    bool stopRequested() override {
        return static_cast<int>(started.back()) == stopInFile && askedInFile++ == stopAtAsk;
    }
    void progressed(std::uint64_t position, std::uint64_t size) override {
        RecordingObserver::progressed(position, size);
        progressFile.push_back(started.back());
    }
};

// True when a search for the first marker would end the content too early. The real marker is
// appended first, so the search always finds something, and a marker made partly of the last
// cipher bytes counts too: "ab|end" becomes "ab|end|end|", where the first hit is at 2 instead of
// 6.
bool holdsMarkerBeforeItsEnd(const Bytes& cipherText) {
    Bytes withMarker = cipherText;
    reference::append(withMarker, reference::kMarker);
    const auto first = std::search(withMarker.begin(), withMarker.end(), reference::kMarker.begin(),
                                   reference::kMarker.end());
    return first != withMarker.end() - 5;
}

TEST(ArchiveWriter, WritesTheLayoutByteForByteAndUnpacksBack) {
    TempDir dir;
    const Bytes same = randomBytes(1000, 9);
    // Each row pairs the name given to the writer with the bytes the archive must hold for it. The
    // rows cover a content longer than one block, an empty one, equal contents under two names,
    // and "№", which is the single byte 0xB9.
    const struct {
        std::string name;
        std::string stored;  // in windows-1251
        Bytes content;
    } files[] = {
        {"Привет.txt", "\xCF\xF0\xE8\xE2\xE5\xF2.txt", randomBytes(kJobBlockSize + 777, 1)},
        {"пустой", "\xEF\xF3\xF1\xF2\xEE\xE9", {}},
        {"копия 1", "\xEA\xEE\xEF\xE8\xFF 1", same},
        {"копия 2", "\xEA\xEE\xEF\xE8\xFF 2", same},
        {"№ ёлка", "\xB9 \xB8\xEB\xEA\xE0", bytesOf("ёлка")},
    };
    std::filesystem::create_directory(dir / "sources");
    std::vector<ArchiveEntry> entries;
    std::vector<std::string> storedNames;
    std::vector<Bytes> contents;
    for (const auto& file : files) {
        writeFile(dir / "sources" / namePath(file.name), file.content);
        // Entries, stored names and contents are filled in the same order, since the reference
        // pairs them by position.
        entries.push_back({file.name, dir / "sources" / namePath(file.name)});
        storedNames.push_back(file.stored);
        contents.push_back(file.content);
    }

    ArchiveWriter writer(entries, dir / "archive", 6);
    RecordingObserver observer;
    writer.run(observer);
    writer.finish(false);

    const std::string key = writer.keyText();
    // The reference needs a proper key, so a wrong length ends the test here instead of causing a
    // confusing mismatch of bytes below.
    ASSERT_EQ(key.size(), 6u);
    EXPECT_EQ(key.find_first_not_of("01"), std::string::npos);
    EXPECT_EQ(readFile(dir / "archive"), reference::buildArchive(storedNames, contents, key));

    std::filesystem::create_directory(dir / "out");
    // A second check that does not lean on the reference builder: names and contents must survive
    // the way through the unpacker.
    const UnpackResult unpacked = unpackInto(dir / "archive", key, dir / "out");
    EXPECT_TRUE(unpacked.done) << unpacked.error;
    EXPECT_EQ(unpacked.files, filesIn(dir / "sources"));
    EXPECT_EQ(filesIn(dir / "sources").size(), 5u);  // the sources stay
}

TEST(ArchiveWriter, ProgressIsPerFileAndTheFileIsNamed) {
    TempDir dir;
    // Ten bytes more than a block, so this file needs two blocks and gives two reports, the second
    // one for the short rest.
    writeFile(dir / "one", randomBytes(kJobBlockSize + 10));
    writeFile(dir / "empty", Bytes{});
    writeFile(dir / "two", std::string("ten bytes!"));
    ArchiveWriter writer({{"one", dir / "one"}, {"empty", dir / "empty"}, {"two", dir / "two"}},
                         dir / "archive", 6);
    PackObserver observer;
    writer.run(observer, observer.onFile());
    // The empty file is announced like the others, although it has no block to report.
    EXPECT_EQ(observer.started, (std::vector<std::size_t>{0, 1, 2}));
    using Report = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(observer.progress, (std::vector<Report>{{kJobBlockSize, kJobBlockSize + 10},
                                                      {kJobBlockSize + 10, kJobBlockSize + 10},
                                                      {10, 10}}));
    // Positions start again in each file, so only this list tells whose report it is. Index 1 is
    // absent because the empty file reports nothing.
    EXPECT_EQ(observer.progressFile, (std::vector<std::size_t>{0, 0, 2}));
}

TEST(ArchiveWriter, RefusesBeforeAnythingIsCreated) {
    TempDir dir;
    writeFile(dir / "source", std::string("precious"));
    // The folder must exist for "sub/../source" to be resolved by the system on POSIX.
    std::filesystem::create_directory(dir / "sub");
    // A hard link has a path of its own but leads to the same file, so comparing path texts would
    // not notice that the archive would overwrite its source.
    std::filesystem::create_hard_link(dir / "source", dir / "hard");
    if (symlinksWork()) createSymlink(dir / "source", dir / "soft");
    const ArchiveEntry source = {"source", dir / "source"};
    std::vector<ArchiveEntry> tooMany;
    // The names differ and the source is readable, which leaves the number of entries, 255, as the
    // reason to refuse.
    for (int i = 0; i < 255; ++i) tooMany.push_back({std::to_string(i) + ".txt", dir / "source"});

    // Each row has one fault and a piece of the message that must name it, so a refusal for some
    // other reason fails the test. The name with a zero byte is built with an explicit length, as
    // a plain literal would end at "a". In the last row neither path is the plain source: a
    // symbolic and a hard link meet in the same file.
    const struct {
        std::vector<ArchiveEntry> entries;
        std::filesystem::path archive;
        std::int32_t keyLength;
        std::string saying;
    } cases[] = {
        {tooMany, dir / "archive", 6, "at most 254"},
        {{source, {"", dir / "source"}}, dir / "archive", 6, "no name"},
        {{{".", dir / "source"}}, dir / "archive", 6, "plain file name"},
        {{{"..", dir / "source"}}, dir / "archive", 6, "plain file name"},
        {{{"sub/source", dir / "sub" / ".." / "source"}}, dir / "archive", 6, "plain file name"},
        {{{"a\\b", dir / "source"}}, dir / "archive", 6, "plain file name"},
        {{{std::string("a\0b", 3), dir / "source"}}, dir / "archive", 6, "plain file name"},
        {{{"日本.txt", dir / "source"}}, dir / "archive", 6, "windows-1251"},
        {{{"Ωmega", dir / "source"}}, dir / "archive", 6, "windows-1251"},
        {{source}, dir / "archive", 0, "key length"},
        {{source}, dir / "archive", 1, "key length"},
        {{source}, dir / "archive", -6, "key length"},
        {{source}, dir / "archive", 1'048'577, "key length"},
        {{source}, dir / "source", 6, "is the file to pack"},
        {{source}, dir / "sub" / ".." / "source", 6, "is the file to pack"},
        {{source}, dir / "hard", 6, "is the file to pack"},
        {{source}, dir / "soft", 6, "is the file to pack"},
        {{{"x", dir / "soft"}}, dir / "hard", 6, "is the file to pack"},
    };
    for (const auto& c : cases) {
        // Taking front() is fine because each row has at least one entry.
        if (!symlinksWork() &&
            (c.archive.filename() == "soft" || c.entries.front().source.filename() == "soft")) {
            continue;  // no symbolic links here (wine)
        }
        try {
            // Only the constructor is called: the refusal must not wait for run().
            ArchiveWriter writer(c.entries, c.archive, c.keyLength);
            ADD_FAILURE() << "accepted: " << c.saying;
        } catch (const JobError& error) {
            EXPECT_NE(std::string(error.what()).find(c.saying), std::string::npos) << error.what();
        }
        // In the rows that aim at the source itself this holds anyway; there the next check is the
        // one that counts, since opening the source as output would have emptied it.
        EXPECT_FALSE(std::filesystem::exists(dir / "archive")) << c.saying;
        EXPECT_EQ(readFile(dir / "source"), bytesOf("precious")) << c.saying;
    }
}

TEST(ArchiveWriter, HoldsExactly254FilesAndTheyComeBack) {
    TempDir dir;
    std::filesystem::create_directory(dir / "in");
    std::vector<ArchiveEntry> entries;
    // File i holds i bytes drawn with seed i, from an empty file up to 253 bytes, so contents that
    // were swapped or shifted would show.
    for (int i = 0; i < 254; ++i) {
        const std::string name = "file" + std::to_string(i);
        writeFile(dir / "in" / name,
                  randomBytes(static_cast<std::size_t>(i), static_cast<unsigned>(i)));
        entries.push_back({name, dir / "in" / name});
    }
    ArchiveWriter writer(entries, dir / "archive", 9);
    RecordingObserver observer;
    writer.run(observer);
    writer.finish(false);
    // The first byte is the number of files plus one: 254 files give 255, the largest value of a
    // byte, and that is where the limit comes from.
    EXPECT_EQ(readFile(dir / "archive").front(), 255);
    std::filesystem::create_directory(dir / "out");
    const UnpackResult unpacked = unpackInto(dir / "archive", writer.keyText(), dir / "out");
    EXPECT_TRUE(unpacked.done) << unpacked.error;
    EXPECT_EQ(unpacked.files, filesIn(dir / "in"));
}

// With a key length of 2 every usable key text starts with "1" and flips the bits 0x55 of every
// byte, so these can never be written.
TEST(ArchiveWriter, FailsClearlyWhenNoKeyTextOfTheLengthCanWriteIt) {
    // For example ")" is 0x29, and 0x29 ^ 0x55 is 0x7C, which is "|"; "0" becomes "e" in the same
    // way. Two key bits fit evenly into a byte, so the mask is the same at every position and the
    // text may stand anywhere.
    const Bytes markerText = bytesOf(")0;1)");  // "|end|" with the bits 0x55 flipped
    // The second row has only four marker bytes, but the real marker follows the content: "|end"
    // and "|end|" together give "|end|end|", and a search would hit four bytes too early.
    const struct {
        std::string name;
        Bytes content;
        std::string what;
    } cases[] = {
        {"file", reference::join({bytesOf("ab"), markerText, bytesOf("cd")}), "marker inside"},
        {"file", reference::join({bytesOf("ab"), bytesOf(")0;1")}), "\"|end\" before the marker"},
        {")0;1)", bytesOf("content"), "marker in the name"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir / "source", c.content);
        ArchiveWriter writer({{c.name, dir / "source"}}, dir / "archive", 2);
        RecordingObserver observer;
        try {
            writer.run(observer);
            ADD_FAILURE() << "wrote an archive that would not unpack: " << c.what;
        } catch (const JobError& error) {
            EXPECT_NE(std::string(error.what()).find("end marker"), std::string::npos)
                << error.what();
        }
        // An empty key text tells the caller that no usable archive came out of the run.
        EXPECT_TRUE(writer.keyText().empty()) << c.what;
        // Asked to delete on purpose: after a failed run finish() must throw and leave the source,
        // which is still the only good copy.
        EXPECT_THROW(writer.finish(true), JobError) << c.what;
        EXPECT_TRUE(std::filesystem::exists(dir / "source")) << c.what;
    }
}

TEST(ArchiveWriter, DrawsAnotherKeyTextWhenTheCipherTextWouldHoldTheMarker) {
    // Of the three key texts of length 3 that cipher differently ("10x", "01x", "11x"), the
    // content below puts the marker into the cipher text of the first two.
    const std::string bad1 = "100", bad2 = "010", good = "110";
    // Ciphering is an xor, so ciphering the marker here makes the writer's own pass turn it back
    // into the marker. The last argument is the place in the key stream: 5 marker bytes and "zzz"
    // put the second piece at offset 8. A key of 3 bits does not fit evenly into a byte, so a
    // wrong offset would spoil it.
    const Bytes content =
        reference::join({reference::cipher(reference::kMarker, bad1, 0), bytesOf("zzz"),
                         reference::cipher(reference::kMarker, bad2, 8), bytesOf("end")});
    // These three checks guard the test data itself; without them the loop could pass without a
    // single key text being rejected.
    ASSERT_TRUE(holdsMarkerBeforeItsEnd(reference::cipher(content, bad1)));
    ASSERT_TRUE(holdsMarkerBeforeItsEnd(reference::cipher(content, bad2)));
    ASSERT_FALSE(holdsMarkerBeforeItsEnd(reference::cipher(content, good)));

    // The key text is drawn anew in each run and may be usable at once, so several runs give the
    // rejecting path more chances to be taken.
    for (int run = 0; run < 8; ++run) {
        TempDir dir;
        writeFile(dir / "source", content);
        ArchiveWriter writer({{"source", dir / "source"}}, dir / "archive", 3);
        PackObserver observer;
        writer.run(observer, observer.onFile());
        writer.finish(false);
        // The last digit makes no difference to the cipher text, so both "110" and "111" are
        // right.
        EXPECT_EQ(writer.keyText().substr(0, 2), good.substr(0, 2));
        // The number of tries is left to chance; what must hold is that each try announces file 0
        // and nothing else.
        EXPECT_EQ(observer.started,
                  std::vector<std::size_t>(observer.started.size(), 0));  // once per key
        std::filesystem::create_directory(dir / "out");
        const UnpackResult unpacked = unpackInto(dir / "archive", writer.keyText(), dir / "out");
        EXPECT_TRUE(unpacked.done) << unpacked.error;
        EXPECT_EQ(unpacked.files, (Files{{"source", content}}));
    }
}

TEST(ArchiveWriter, StopInTheSecondFileKeepsWhatWasWrittenAndDeletesNothing) {
    TempDir dir;
    // Three blocks in the second file leave data unread when the stop comes after its first block.
    const Bytes first = randomBytes(1000, 1), second = randomBytes(3 * kJobBlockSize, 2);
    writeFile(dir / "a", first);
    writeFile(dir / "b", second);
    ArchiveWriter writer({{"a", dir / "a"}, {"b", dir / "b"}}, dir / "archive", 7);
    PackObserver observer;
    observer.stopInFile = 1;
    observer.stopAtAsk = 1;  // after the first block of "b"
    EXPECT_THROW(writer.run(observer, observer.onFile()), JobStopped);
    // A stopped job counts as unfinished, so even a request to delete must throw and keep both
    // sources.
    EXPECT_THROW(writer.finish(true), JobError);
    EXPECT_EQ(readFile(dir / "a"), first);
    EXPECT_EQ(readFile(dir / "b"), second);

    // The count byte, both names, all of "a" and one block of "b".
    const Bytes archive = readFile(dir / "archive");
    // Each name takes one byte and a marker of five, so "a" starts at 1 + 6 + 6 = 13 and "b" at 13
    // + 1000 + 5 = 1018.
    const std::size_t firstAt = 1 + 6 + 6, secondAt = firstAt + first.size() + 5;
    // The exact size also shows that no end marker was put after the part of "b" that was written.
    ASSERT_EQ(archive.size(), secondAt + kJobBlockSize);
    EXPECT_EQ(archive[0], 3);
    // The markers after the two names are at 1 + 1 = 2 and 7 + 1 = 8, and the one after "a" is at
    // 1018 - 5 = 1013.
    for (std::size_t markerAt : {2u, 8u, static_cast<unsigned>(secondAt - 5)}) {
        EXPECT_EQ(Bytes(archive.begin() + markerAt, archive.begin() + markerAt + 5),
                  reference::kMarker);
    }
    // Each content starts the key stream afresh: both are xored with the same masks.
    for (std::size_t n = 0; n < first.size(); ++n) {
        // Cipher byte xor plain byte gives the mask, so the two streams can be compared without
        // knowing the key.
        ASSERT_EQ(archive[firstAt + n] ^ first[n], archive[secondAt + n] ^ second[n]) << n;
    }
}

TEST(ArchiveWriter, AFileThatCannotBePackedIsRefusedBeforeTheArchiveIsTouched) {
    // A name mistyped in the list, a folder, a pipe, a socket: named, and an archive of that name
    // (yesterday's backup) stays as it was.
    TempDir dir;
    writeFile(dir / "a", std::string("abc"));
    std::filesystem::create_directory(dir / "folder");
    std::vector<std::pair<std::filesystem::path, std::string>> cases = {
        {dir / "gone", "No such file"}, {dir / "folder", "not a regular file"}};
#ifndef _WIN32
    // A plain open for reading would wait for someone to write into the pipe, so the kind of file
    // has to be found out before that.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    cases.emplace_back(dir / "fifo", "not a regular file");
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "socket").string();
    // The address field is short and a temporary path may not fit; then the socket case is left
    // out. The strict comparison keeps room for the closing zero, which copy() does not write but
    // the zeroed struct already holds.
    if (socket >= 0 && socketPath.size() < sizeof address.sun_path) {
        socketPath.copy(address.sun_path, socketPath.size());
        ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        cases.emplace_back(dir / "socket", "not a regular file");
    }
#endif
    for (const auto& [file, saying] : cases) {
        SCOPED_TRACE(file.string());
        writeFile(dir / "backup", std::string("yesterday's archive"));
        try {
            // The good file comes first, so the refusal must come from looking at the whole list
            // before the archive is opened.
            ArchiveWriter writer({{"a", dir / "a"}, {"x", file}}, dir / "backup", 6);
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos)
                << error.what();
            EXPECT_NE(std::string(error.what()).find(saying), std::string::npos) << error.what();
        }
        EXPECT_EQ(readFile(dir / "backup"), bytesOf("yesterday's archive"));
        // The count of 2 covers regular files: the folder, the pipe and the socket are not among
        // them.
        EXPECT_EQ(filesIn(dir.path()).size(), 2u);  // "a" and "backup": nothing left beside them
    }
#ifndef _WIN32
    if (socket >= 0) ::close(socket);
#endif
}

TEST(ArchiveWriter, DeletesTheSourcesOnlyWhenAskedAfterSuccess) {
    TempDir dir;
    writeFile(dir / "a", std::string("first"));
    writeFile(dir / "b", std::string("second"));
    const std::vector<ArchiveEntry> entries = {{"a", dir / "a"}, {"b", dir / "b"}};
    RecordingObserver observer;
    {
        // The inner block ends this writer before a second one works on the same sources.
        ArchiveWriter writer(entries, dir / "kept", 6);
        writer.run(observer);
        writer.finish(false);
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "a") && std::filesystem::exists(dir / "b"));

    ArchiveWriter writer(entries, dir / "archive", 6);
    writer.run(observer);
    writer.finish(true);
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b"));
    std::filesystem::create_directory(dir / "out");
    // The sources are gone by now, so the archive alone has to give both contents back.
    const UnpackResult unpacked = unpackInto(dir / "archive", writer.keyText(), dir / "out");
    EXPECT_TRUE(unpacked.done) << unpacked.error;
    EXPECT_EQ(unpacked.files, (Files{{"a", bytesOf("first")}, {"b", bytesOf("second")}}));
}

}  // namespace
}  // namespace kavrel
