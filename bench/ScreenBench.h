#pragma once

// What the screen benchmarks (kavrel_screen_bench, kavrel_archive_screen_bench) share: the
// program's start, timing a job that runs inside a click on a screen's start button, the moments
// where an archive job moves from one file to the next, clicking Stop from another thread, timing
// kavrel-cli beside the screen, and printing the figures of every run for the scripts, which pair
// the runs of the two sides and take medians and spreads.

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QAbstractButton;

namespace kavrel::bench {

// The benchmark's QApplication, on the offscreen platform unless another is chosen, with a
// settings store of its own, so that the screens never touch the user's own settings.
class ScreenBenchApplication {
public:
    ScreenBenchApplication(int& argc, char** argv);

private:
    QTemporaryDir settings_;
    std::optional<QApplication> application_;
};

// Prints "<program>: <what>" and ends the benchmark with exit status 1.
[[noreturn]] void fail(const QString& what);

template <typename Control>
Control* part(QWidget* screen, const char* name) {
    auto* found = screen->findChild<Control*>(QString::fromLatin1(name));
    if (found == nullptr) qFatal("%s has no %s", qPrintable(screen->objectName()), name);
    return found;
}

QString text(const std::filesystem::path& path);
std::filesystem::path fsPath(const QString& text);

// User + system CPU time, in seconds, of RUSAGE_SELF or RUSAGE_CHILDREN.
double cpuSeconds(int who);

// The bytes in `path`: the size of a file, or the sum of the files directly in a folder; 0 while
// it does not exist.
std::uintmax_t bytesIn(const std::filesystem::path& path);

// The files (or folders of files) that the jobs read. Before every job they are read through once
// more, so that every job finds them in the page cache, as the tables say: on the development
// machine the kernel drops pages it has not seen used for a while even with memory to spare, and
// a job that then reads from the disk while another file's blocks are being freed (discarded) can
// wait tens of milliseconds for a block.
void setJobInputs(std::vector<std::filesystem::path> inputs);

// Reads the job inputs into the page cache, writes everything written so far back to the disk,
// then lets the machine settle for a second. Every job, on a screen or by kavrel-cli, starts
// after it, so that none of them pays for writing back the output of another, nor for the blocks
// of a file the benchmark deleted just before (on a virtual disk that passes freed blocks on to
// its host, the host's work goes on for a while).
void writeBackEarlierJobs();

// One figure of every run, in the order they ran. The i-th runs of two sides make a pair.
using Series = std::vector<double>;

// Prints the line "NAME V1 V2 ..." that the scripts read, each value with `decimals` decimals.
void printSeries(const std::string& name, const Series& values, int decimals);

// The figures of one job on a screen.
struct JobRun {
    double seconds = 0;
    double cpuSeconds = 0;    // the whole program's, user + system
    double longestGapMs = 0;  // between two turns of the event loop
    // How the window's thread spent the longest gap: running (the job's own work, and on a
    // virtual machine whatever its host held the processor back for), waiting for a processor
    // that other threads held, and blocked (in the kernel: the disk, a lock).
    double longestGapRunningMs = 0;
    double longestGapWaitingMs = 0;
    double longestGapBlockedMs() const {  // the rest; the scheduler's clocks are coarse
        return std::max(0.0, longestGapMs - longestGapRunningMs - longestGapWaitingMs);
    }
};

// Times a job that runs inside a click on a screen's start button: start() right before the
// click, stop() right after it returns. Meanwhile a 1 ms timer records each turn of the event
// loop, with the time this thread had spent running and waiting for a processor by then (the
// scheduler's own account, /proc/thread-self/schedstat); the gaps are those between two turns,
// from the start to the first and from the last to the job's end included. How the thread spent a
// gap tells the job's own work from the time it waited for a processor held by other programs,
// or was blocked in the kernel.
class JobTimer {
public:
    JobTimer();
    ~JobTimer();
    JobTimer(const JobTimer&) = delete;
    JobTimer& operator=(const JobTimer&) = delete;

    void start();
    void stop();

    // Nanoseconds since start(); may be read from any thread.
    qint64 nsecsElapsed() const { return clock_.nsecsElapsed(); }

    JobRun result() const;

    // Every gap, in nanoseconds, in the order they ended.
    std::vector<qint64> gapsNs() const;

    // The longest gap (ms) in which one of `moments` (nanoseconds since start()) fell, and the
    // longest in which none fell; 0 when there is no such gap.
    std::pair<double, double> longestGapsSplitBy(const std::vector<qint64>& moments) const;

    // Shows on stderr every gap longer than `thresholdNs`, with how the thread spent it, how
    // many of `moments` fell in it, and the time of day it began and ended (as strace -tt writes
    // it).
    void showGapsOver(qint64 thresholdNs, const std::vector<qint64>& moments = {}) const;

private:
    struct Turn {
        qint64 wall;
        qint64 running;  // nanoseconds this thread had run, in all
        qint64 waiting;  // nanoseconds it had waited for a processor, in all
    };
    Turn now() const;

    QElapsedTimer clock_;
    QTimer ticker_;
    int schedstat_ = -1;  // /proc/thread-self/schedstat of the window's thread
    std::vector<Turn> turns_;
    Turn before_{};
    qint64 wallClockAtStartNs_ = 0;  // CLOCK_REALTIME, to set the gaps beside an strace -tt log
    double cpuBefore_ = 0;
    double cpuAfter_ = 0;
};

// Notes, from a thread of its own, the moments at which files directly in a folder are opened
// or created while a job runs (inotify): where an archive job leaves one file for the next.
class FileEvents {
public:
    // `events`: an inotify mask, IN_OPEN for the sources a pack reads, IN_CREATE for the files
    // an unpack writes.
    FileEvents(const std::filesystem::path& folder, std::uint32_t events);
    ~FileEvents();
    FileEvents(const FileEvents&) = delete;
    FileEvents& operator=(const FileEvents&) = delete;

    // Starts noting; each moment is read from `timer` when the event arrives.
    void start(const JobTimer& timer);
    // Stops noting; returns the moments noted, in nanoseconds since the timer's start, one per
    // event, in order.
    std::vector<qint64> stop();

private:
    int inotify_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
    std::vector<qint64> moments_;
    alignas(std::uint32_t) char buffer_[16 * 1024];
};

// The figures of one job on a screen, with what the window went through meanwhile.
struct ScreenRun : JobRun {
    double longestWaitMs = 0;  // of an event posted from another thread, as input arrives
    std::vector<qint64> gapsNs;
    // When file boundaries were watched: the longest gap holding one, and the longest not.
    bool boundariesWatched = false;
    double boundaryGapMs = 0;
    double otherGapMs = 0;
};

// Clicks `start` and measures the job that runs inside the click, once the output of the jobs
// before it is written back. Meanwhile another thread posts an event to the window every 2 ms,
// as the window system posts a person's input, and each records how long it waited. With
// `boundaries`, the moments it notes after its first one (the job's first file) are the file
// boundaries. With KAVREL_BENCH_SHOW_GAPS set, every gap over 20 ms is shown on stderr.
ScreenRun measureClick(QAbstractButton* start, FileEvents* boundaries = nullptr);

// The yardstick of the gaps: this program's event loop kept as busy as a job keeps it, for
// `seconds`, measured as a job is: blocks of kJobBlockSize copied in memory, pending events
// processed every ScreenJobObserver::kEventIntervalMs between them, as the screens' jobs do. Its gaps are what the
// machine imposes on any busy window now: other programs holding the processors, or the host of
// a virtual machine holding its processors back. With `meanwhile`, that runs on a thread of its
// own from the start (and the loop goes on until it is done): deleting the files that a job over
// existing outputs replaces, say, shows what freeing them costs a window that has nothing to do
// with them.
ScreenRun measureBusyLoop(double seconds, const std::function<void()>& meanwhile = {});

// The figures of one kind of job on a screen, run after run.
struct ScreenSeries {
    Series seconds, cpuSeconds, longestGapMs, longestWaitMs;
    Series longestGapRunningMs, longestGapWaitingMs, longestGapBlockedMs;
    Series boundaryGapMs, otherGapMs;  // when file boundaries were watched
    std::vector<qint64> allGapsNs;

    void add(const ScreenRun& run);
    // PREFIX_screen_seconds ..., PREFIX_gap_ms ... (the longest of each run), PREFIX_gap_p99_ms
    // and PREFIX_gap_worst_ms over every gap of every run, and the rest.
    void print(const std::string& prefix) const;
};

// The whole time of a program and the CPU time it used (user + system), run after run.
struct ProgramSeries {
    Series seconds, cpuSeconds;
    // PREFIX_cli_seconds ..., PREFIX_cli_cpu_seconds ...
    void print(const std::string& prefix) const;
};

// Clicks `start`; once `output` (a file or a folder) holds `bytesBeforeClick` bytes, a click on
// `stop` arrives from another thread, as a person's click arrives from the window system.
// Returns the milliseconds from that click's arrival to the end of the job, or -1 when the job
// ended first or `failed()` says it was not stopped.
double stopLatencyMs(QAbstractButton* start, QAbstractButton* stop,
                     const std::filesystem::path& output, std::uintmax_t bytesBeforeClick,
                     const std::function<bool()>& failed);

// Runs `program` in `folder` (the current one when empty) with `input` on its standard input,
// once the output of the jobs before it is written back, and adds its wall-clock and CPU times to
// `series`; returns what it printed. Fails the benchmark when the program fails.
QByteArray runTimed(const QString& program, const QStringList& arguments, const QByteArray& input,
                    ProgramSeries& series, const QString& folder = {});

// A screen's job and the same job by kavrel-cli.
struct JobPair {
    std::function<void()> screen;
    std::function<void()> cli;
};

// Runs `pairs` rounds: in each, every pair in the order given, its two sides one right after the
// other, so that they meet the same machine and a noisy neighbour spreads over both; then the
// jobs of `after`. The screen goes first in even rounds and kavrel-cli in odd ones, so that
// neither side always runs in the wake of the other (on the development machine a job that
// follows another one's writing of 1 GiB can take twice as long).
void runRounds(int pairs, const std::vector<JobPair>& jobs,
               const std::vector<std::function<void()>>& after = {});

}  // namespace kavrel::bench
