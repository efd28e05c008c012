#pragma once

// What the screen benchmarks (kavrel_screen_bench, kavrel_archive_screen_bench) share: the
// program's start, measuring a job that runs inside a click on a screen's start button (timed by
// EventLoopTimer.h, started from the conditions of RunConditions.h), clicking Stop from another
// thread, timing kavrel-cli beside the screen, the rounds in which the runs take turns, and
// printing the figures of every run for the scripts, which pair the runs of the two sides and
// take medians and spreads.

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "EventLoopTimer.h"
#include "RunConditions.h"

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

// The bytes in `path`: the size of a file, or the sum of the files directly in a folder; 0 while
// it does not exist.
std::uintmax_t bytesIn(const std::filesystem::path& path);

// The conditions every measured run (on a screen or by kavrel-cli) starts from from now on: its
// inputs read through again, what was written before on the disk, memory levelled for an output
// of the size given (RunConditions.h).
void setRunConditions(RunConditions conditions);

// One figure of every run, in the order they ran. The i-th runs of two sides make a pair.
using Series = std::vector<double>;

// Prints the line "NAME V1 V2 ..." that the scripts read, each value with `decimals` decimals.
void printSeries(const std::string& name, const Series& values, int decimals);

// The figures of one job on a screen, with what the window went through meanwhile.
struct ScreenRun : JobRun {
    double longestWaitMs = 0;  // of an event posted from another thread, as input arrives
    std::vector<qint64> gapsNs;
    // When file boundaries were watched: the longest gap holding one, and the longest not.
    bool boundariesWatched = false;
    double boundaryGapMs = 0;
    double otherGapMs = 0;
};

// Clicks `start` and measures the job that runs inside the click, started from the run
// conditions (setRunConditions()). Meanwhile another thread posts an event to the window every 2
// ms, as the window system posts a person's input, and each records how long it waited. With
// `boundaries`, the moments it notes after its first one (the job's first file) are the file
// boundaries. With KAVREL_BENCH_SHOW_GAPS set, every gap over 20 ms is shown on stderr.
ScreenRun measureClick(QAbstractButton* start, FileEvents* boundaries = nullptr);

// The yardstick of the gaps: this program's event loop kept as busy as a job keeps it, for
// `seconds`, measured as a job is: blocks of kJobBlockSize copied in memory, pending events
// processed every ScreenJobObserver::kEventIntervalMs between them, as the screens' jobs do. Its
// gaps are what the machine imposes on any busy window now: other programs holding the processors,
// or the host of a virtual machine holding its processors back. With `meanwhile`, that runs on a
// thread of its own from the start (and the loop goes on until it is done): deleting the files that
// a job over existing outputs replaces, say, shows what freeing them costs a window that has
// nothing to do with them.
ScreenRun measureBusyLoop(double seconds, const std::function<void()>& meanwhile = {});

// The figures of one kind of job on a screen, run after run.
struct ScreenSeries {
    Series seconds, cpuSeconds, longestGapMs, longestWaitMs, peakGrowthMiB;
    Series longestGapRunningMs, longestGapWaitingMs, longestGapBlockedMs;
    Series boundaryGapMs, otherGapMs;  // when file boundaries were watched
    std::vector<qint64> allGapsNs;

    void add(const ScreenRun& run);
    // PREFIX_screen_seconds ..., PREFIX_gap_ms ... (the longest of each run), PREFIX_gap_p99_ms
    // and PREFIX_gap_worst_ms over every gap of every run, PREFIX_peak_growth_mib ..., and the
    // rest.
    void print(const std::string& prefix) const;
};

// The whole time of a program and the CPU time it used (user + system), run after run.
struct ProgramSeries {
    Series seconds, cpuSeconds;
    // PREFIX_cli_seconds ..., PREFIX_cli_cpu_seconds ...
    void print(const std::string& prefix) const;
};

// Clicks `start`, started from the run conditions; once `output` (a file or a folder) holds
// `bytesBeforeClick` bytes, a click on `stop` arrives from another thread, as a person's click
// arrives from the window system. Returns the milliseconds from that click's arrival to the end
// of the job, or -1 when the job ended first or `failed()` says it was not stopped.
double stopLatencyMs(QAbstractButton* start, QAbstractButton* stop,
                     const std::filesystem::path& output, std::uintmax_t bytesBeforeClick,
                     const std::function<bool()>& failed);

// Runs `program` in `folder` (the current one when empty) with `input` on its standard input,
// started from the run conditions, and adds its wall-clock and CPU times to `series`; returns
// what it printed. Fails the benchmark when the program fails.
QByteArray runTimed(const QString& program, const QStringList& arguments, const QByteArray& input,
                    ProgramSeries& series, const QString& folder = {});

// Runs `rounds` rounds of the measured `runs` (the screen's jobs and kavrel-cli's), one right
// after the other, so that the two sides meet the same machine and a noisy neighbour spreads
// over both; the order rotates by one place each round (rotatedOrder()), so that no run always
// comes first or always follows the same one. Every run must stand on its own: its own output,
// and what it replaces made before the first round. Each round ends with the jobs of `after`, in
// their order.
void runRounds(int rounds, const std::vector<std::function<void()>>& runs,
               const std::vector<std::function<void()>>& after = {});

}  // namespace kavrel::bench
