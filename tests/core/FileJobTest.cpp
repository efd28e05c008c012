/*
 * Checks the job that ciphers one file into another, at two levels. FileJob opens both files in
 * its constructor, run() moves the blocks through the key stream, and finish() may then delete the
 * source. The tests of transformFile put a sink of their own in place of the output file, which
 * lets them slow a write down or make it fail and see on which thread things happen. Results are
 * compared with the same data transformed in one piece, so a key stream position lost between
 * blocks would show.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "cipher/FileJob.h"
#include "support/FileJobTesting.h"
#include "support/RecordingObserver.h"
#include "support/TempDir.h"

namespace kavrel {
namespace {

using testing_support::Bytes;
using testing_support::createSymlink;
using testing_support::randomBytes;
using testing_support::readFile;
using testing_support::RecordingObserver;
using testing_support::runFileJob;
using testing_support::symlinksWork;
using testing_support::TempDir;
using testing_support::writeFile;

// The whole stream transformed in one piece: the job, working block by block, must agree with it.
// (KeyStream itself is checked against the bit-by-bit reference elsewhere.)
Bytes transformedWhole(Bytes data, const std::string& key) {
    // Works on its own copy, from stream position 0, so the caller's data stays available for
    // comparison.
    KeyStream(key).apply(data, 0);
    return data;
}

TEST(Percentage, RoundsHalfToEven) {
    // Eighths give a tie at every odd k: 12.5 goes down to 12, 37.5 up to 38, 62.5 down to 62 and
    // 87.5 up to 88.
    const int eightBytes[] = {12, 25, 38, 50, 62, 75, 88, 100};
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(percentage(k, 8), eightBytes[k - 1]) << k;
    EXPECT_EQ(percentage(1, 200), 0);  // 0.5
    EXPECT_EQ(percentage(2, 200), 1);
    EXPECT_EQ(percentage(3, 200), 2);  // 1.5
    EXPECT_EQ(percentage(1, 8), 12);   // 12.5
    EXPECT_EQ(percentage(3, 8), 38);   // 37.5
    EXPECT_EQ(percentage(1, 1), 100);
    // A size of zero must not lead to a division by zero.
    EXPECT_EQ(percentage(0, 0), 0);
    // Both values are 2^63 - 1, and a hundred times that does not fit into 64 bits.
    EXPECT_EQ(percentage(~0ull / 2, ~0ull / 2), 100);  // no overflow in the product
}

TEST(FileJob, TransformsAcrossBlocksAndReportsProgressToTheEnd) {
    TempDir dir;
    // Two full blocks and a shorter third, so both the block borders and the short end are
    // covered.
    const Bytes data = randomBytes(2 * kJobBlockSize + 12345);
    writeFile(dir / "plain", data);

    RecordingObserver observer;
    FileJob job(dir / "plain", dir / "out");
    // The size is known once the constructor is done, before a byte has been transformed.
    EXPECT_EQ(job.size(), data.size());
    job.run(KeyStream("1011001"), observer);
    job.finish(false);

    EXPECT_EQ(readFile(dir / "out"), transformedWhole(data, "1011001"));
    EXPECT_EQ(readFile(dir / "plain"), data);
    // One report per block, and the last one must reach the full size, or a progress display would
    // stay short of 100.
    ASSERT_EQ(observer.progress.size(), 3u);
    EXPECT_EQ(observer.progress.back(), std::make_pair<std::uint64_t>(data.size(), data.size()));
}

TEST(FileJob, EmptySourceGivesEmptyOutputWithoutProgress) {
    TempDir dir;
    writeFile(dir / "empty", Bytes{});
    // The output has contents beforehand, so an empty result proves that they were cut off even
    // though no block was written.
    writeFile(dir / "out", std::string("old contents"));
    RecordingObserver observer;
    // Not even an empty key fails: nothing is transformed.
    runFileJob(dir / "empty", dir / "out", "", observer);
    EXPECT_TRUE(readFile(dir / "out").empty());
    EXPECT_TRUE(observer.progress.empty());
}

TEST(FileJob, StopLeavesExactlyTheProcessedBytesAndTheSource) {
    TempDir dir;
    const Bytes data = randomBytes(3 * kJobBlockSize);
    writeFile(dir / "plain", data);
    RecordingObserver observer;
    observer.stopBeforeRead = 1;  // after the first block
    {
        FileJob job(dir / "plain", dir / "out");
        EXPECT_THROW(job.run(KeyStream("110"), observer), JobStopped);
    }  // the failure path: the files are closed, nothing is deleted
    // The stop falls between blocks, so the output is a correct beginning of the full result and
    // not a torn block.
    const Bytes processed(data.begin(), data.begin() + kJobBlockSize);
    EXPECT_EQ(readFile(dir / "out"), transformedWhole(processed, "110"));
    EXPECT_EQ(readFile(dir / "plain"), data);
}

// A window's observer: the blocks go to a thread beside the job's. A sink that sleeps stands for
// a write that waits on the disk.
struct WindowObserver : JobObserver {
    // This answer makes the job hand its blocks to another thread, while questions and reports
    // stay on the thread that called it.
    bool worksBeside() const override { return true; }
    bool stopRequested() override {
        // The flag only goes from true to false, so a single call from a wrong thread is still
        // seen at the end.
        onJobThread = onJobThread && std::this_thread::get_id() == jobThread;
        // Counted before the answer is given, so the first ask during a waiting block can already
        // stop the job. Asks made while no block waits do not stop it, which makes sure the first
        // block gets under way.
        if (blockWaiting) ++askedWhileABlockWaited;
        return askedWhileABlockWaited > 0 && stopWhenAskedMeanwhile;
    }
    void progressed(std::uint64_t position, std::uint64_t) override {
        onJobThread = onJobThread && std::this_thread::get_id() == jobThread;
        progress.push_back(position);
    }

    // Set when the observer is built, so it has to be built on the thread that runs the job.
    const std::thread::id jobThread = std::this_thread::get_id();
    bool stopWhenAskedMeanwhile = false;
    // Written in the sink and read in stopRequested(), which run on different threads, hence
    // atomic. The count, the flag and the list below are used on the job's thread only.
    std::atomic<bool> blockWaiting{false};
    int askedWhileABlockWaited = 0;
    bool onJobThread = true;  // asked and told only there
    std::vector<std::uint64_t> progress;
};

TEST(FileJob, AWindowIsAskedWhileABlockWaitsAndAStopEndsTheJobAfterThatBlock) {
    TempDir dir;
    const Bytes data = randomBytes(3 * kJobBlockSize);
    writeFile(dir / "plain", data);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "to the end");
        // Opened anew in each round, as the round before has moved the read position.
        File source = File::openForReading(dir / "plain");
        WindowObserver window;
        window.stopWhenAskedMeanwhile = stop;
        Bytes written;
        bool sunkOnJobThread = false;
        // Runs on the thread beside the job's. What it changes besides the atomic flag is looked
        // at only after transformFile has ended.
        const BlockSink sink = [&](std::span<const std::uint8_t> bytes) {
            sunkOnJobThread = sunkOnJobThread || std::this_thread::get_id() == window.jobThread;
            window.blockWaiting = true;
            // Long enough for the job's thread to ask at least once while the block is held up.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            window.blockWaiting = false;
            written.insert(written.end(), bytes.begin(), bytes.end());
        };
        const auto run = [&] {
            return transformFile(source, KeyStream("110"), window, sink, true);
        };
        if (stop) {
            EXPECT_THROW(run(), JobStopped);
        } else {
            EXPECT_EQ(run(), data.size());
        }
        // A stop asked for during block 1 does not cut that block off: it is written and reported,
        // and only then does the job end. Without a stop all 3 blocks go through.
        const std::size_t blocks = stop ? 1 : 3;
        EXPECT_EQ(
            written,
            transformedWhole(
                Bytes(data.begin(), data.begin() + std::ptrdiff_t(blocks * kJobBlockSize)), "110"));
        EXPECT_EQ(window.progress.size(), blocks);
        EXPECT_EQ(window.progress.back(), blocks * kJobBlockSize);
        EXPECT_GE(window.askedWhileABlockWaited, 1);
        EXPECT_TRUE(window.onJobThread);
        // If the sink ran on the job's thread, a slow disk would freeze the window.
        EXPECT_FALSE(sunkOnJobThread);
    }
}

// A job on its own thread reads ahead of the sink: a write that fails ends it while the reading
// thread waits for room (of 6 blocks it holds all it may), and the job must not hang there. A
// window's job does its blocks beside the window's thread, and the failure must reach that one.
TEST(FileJob, AFailingWriteEndsTheJobAfterTheBlocksBeforeIt) {
    TempDir dir;
    writeFile(dir / "plain", randomBytes(6 * kJobBlockSize));
    for (const bool windowBeside : {false, true}) {
        SCOPED_TRACE(windowBeside ? "a window's job, blocks beside" : "a job on its own thread");
        File source = File::openForReading(dir / "plain");
        WindowObserver window;
        RecordingObserver plain;
        // The cast is needed because the two observers are unrelated classes, and ?: must see one
        // common type.
        JobObserver& observer = windowBeside ? static_cast<JobObserver&>(window) : plain;
        int blocks = 0;
        // The pause gives a reading thread time to fill all the room it has before the second
        // block fails.
        const BlockSink sink = [&](std::span<const std::uint8_t>) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (++blocks == 2) {
                throw std::system_error(ENOSPC, std::generic_category(), "cannot write");
            }
        };
        EXPECT_THROW(transformFile(source, KeyStream("110"), observer, sink, true),
                     std::system_error);
        // Exactly 2: the sink must not be called again after it has thrown, although more blocks
        // may have been read.
        EXPECT_EQ(blocks, 2);
        if (windowBeside) {
            // The report follows the write, so block 2 has none. The braces make a list with this
            // one value; parentheses would make that many zeros.
            EXPECT_EQ(window.progress, std::vector<std::uint64_t>{kJobBlockSize});
        } else {
            ASSERT_EQ(plain.progress.size(), 1u);
            EXPECT_EQ(plain.progress[0].first, kJobBlockSize);
        }
    }
}

// The empty key fails in the first block's transform, on this thread or on the one reading ahead.
TEST(FileJob, EmptyKeyFailsAtTheFirstByteLeavingAnEmptyOutput) {
    TempDir dir;
    // Three bytes fit into one block; the other size needs three blocks, so there is something to
    // read ahead.
    for (const std::size_t size : {std::size_t{3}, 2 * kJobBlockSize + 1}) {
        SCOPED_TRACE(size);
        writeFile(dir / "plain", randomBytes(size));
        RecordingObserver observer;
        FileJob job(dir / "plain", dir / "out");
        EXPECT_THROW(job.run(KeyStream(""), observer), JobError);
        // The output exists since the constructor, but the transform fails before the first write.
        EXPECT_TRUE(readFile(dir / "out").empty());
        EXPECT_TRUE(observer.progress.empty());
    }
}

TEST(FileJob, DeletesTheSourceOnlyWhenAskedAfterSuccess) {
    TempDir dir;
    writeFile(dir / "plain", std::string("secret"));
    RecordingObserver observer;
    FileJob job(dir / "plain", dir / "out");
    job.run(KeyStream("10"), observer);
    // The source goes in finish(), not in run(), so a caller that gets an exception from run()
    // still has it.
    job.finish(true);
    EXPECT_FALSE(std::filesystem::exists(dir / "plain"));
    // The cipher keeps the length: 6 bytes in, 6 bytes out.
    EXPECT_EQ(readFile(dir / "out").size(), 6u);
}

TEST(FileJob, RefusesAnOutputThatIsTheSourceInAnyForm) {
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    const Bytes data = randomBytes(1000);
    writeFile(dir / "x", data);
    std::filesystem::create_hard_link(dir / "x", dir / "hard");
    if (symlinksWork()) createSymlink(dir / "x", dir / "soft");

    // Several spellings of one path, then two links that no comparison of texts could match. The
    // "//x" form is joined as a string, because on POSIX the path operator would take it as
    // absolute and drop the folder.
    const std::filesystem::path sameFile[] = {dir / "x",
                                              dir / "sub" / ".." / "x",
                                              dir.path().string() + "//x",
                                              dir / "." / "x",
                                              dir / "hard",
                                              dir / "soft"};
    for (const auto& output : sameFile) {
        if (output.filename() == "soft" && !symlinksWork()) continue;  // none here (wine)
        // The constructor must find this out before it opens the output, as opening for writing
        // would empty the source.
        EXPECT_THROW(FileJob(dir / "x", output), JobError) << output;
        EXPECT_EQ(readFile(dir / "x"), data) << output;
    }
}

TEST(FileJob, FilesThatCannotBeUsedFailWithTheirName) {
    TempDir dir;
    writeFile(dir / "plain", std::string("abc"));
    struct Case {
        std::filesystem::path source, output;
    };
    // The first two rows fail on the source, the last two on the output.
    const Case cases[] = {
        {dir / "missing", dir / "out1"},           // no source: the output is not created
        {dir.path(), dir / "out2"},                // a folder is no source
        {dir / "plain", dir / "no-folder" / "x"},  // missing output folder
        {dir / "plain", dir.path()},               // the output is a folder
    };
    for (const auto& c : cases) {
        try {
            FileJob job(c.source, c.output);
            // An exception of an unrelated type is not caught below and fails the test, so the
            // kind of error is checked as well.
            ADD_FAILURE() << "accepted " << c.source << " -> " << c.output;
        } catch (const std::system_error& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.find(c.source.string()) != std::string::npos ||
                        message.find(c.output.string()) != std::string::npos)
                << message;
        }
    }
    // Shows the order of the opens: the source comes first, so a bad one leaves no empty output
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out1"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out2"));
}

TEST(FileJob, FullDiskFailsWithTheSourceIntact) {
#ifdef _WIN32
    // The skip returns from the test, so nothing below it runs on Windows.
    GTEST_SKIP() << "Windows has no device that is always full, as /dev/full is";
#endif
    TempDir dir;
    const Bytes data = randomBytes(5000);
    writeFile(dir / "plain", data);
    RecordingObserver observer;
    // Opening the device works, and the lack of space shows only on writing, so the failure
    // belongs to run().
    FileJob job(dir / "plain", "/dev/full");
    try {
        job.run(KeyStream("10"), observer);
        FAIL() << "writing to a full device succeeded";
    } catch (const JobError& error) {
        // The system's reason, and what became of the output.
        EXPECT_NE(std::string(error.what()).find(std::strerror(ENOSPC)), std::string::npos);
        // Callers can read from this field what became of the output instead of searching the
        // message.
        EXPECT_EQ(error.left, OutputLeft::asItIs);
    }
    EXPECT_EQ(readFile(dir / "plain"), data);
}

}  // namespace
}  // namespace kavrel
