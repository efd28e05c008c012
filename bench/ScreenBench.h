#pragma once

// What the screen benchmarks (kavrel_screen_bench, kavrel_archive_screen_bench) share: the
// program's start, timing a job that runs inside a click on a screen's start button, clicking
// Stop from another thread, and timing kavrel-cli beside the screen.

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// The best (least) wall-clock and CPU times of several runs.
struct Times {
    double wall = 1e300;
    double cpu = 1e300;
    void keepBest(double wallSeconds, double cpuSecondsUsed);
};

// The figures of one job on a screen.
struct JobRun {
    double seconds = 0;
    double cpuSeconds = 0;       // the whole program's, user + system
    double longestGapMs = 0;     // between two turns of the event loop
    double longestGapCpuMs = 0;  // the job's own work between two turns, at most
};

// Times a job that runs inside a click on a screen's start button: start() right before the
// click, stop() right after it returns. Meanwhile a 1 ms timer records each turn of the event
// loop, with the CPU time of this thread then; the gaps are those between two turns, from the
// start to the first and from the last to the job's end included. The CPU time the thread spent
// in a gap tells the job's own work from the time it waited for a processor held by other
// programs, or for the disk.
class JobTimer {
public:
    JobTimer();

    void start();
    void stop();

    // Nanoseconds since start(); may be read from any thread.
    qint64 nsecsElapsed() const { return clock_.nsecsElapsed(); }

    JobRun result() const;

    // Shows on stderr every gap longer than `thresholdNs`, with the CPU time the job used in it.
    void showGapsOver(qint64 thresholdNs) const;

private:
    struct Turn {
        qint64 wall;
        qint64 cpu;
    };

    QElapsedTimer clock_;
    QTimer ticker_;
    std::vector<Turn> turns_;
    qint64 threadCpuBefore_ = 0;
    double cpuBefore_ = 0;
    double cpuAfter_ = 0;
};

// Clicks `start`; once `output` (a file or a folder) holds `bytesBeforeClick` bytes, a click on
// `stop` arrives from another thread, as a person's click arrives from the window system.
// Returns the milliseconds from that click's arrival to the end of the job, or -1 when the job
// ended first or `failed()` says it was not stopped.
double stopLatencyMs(QAbstractButton* start, QAbstractButton* stop,
                     const std::filesystem::path& output, std::uintmax_t bytesBeforeClick,
                     const std::function<bool()>& failed);

// Runs `program` with `input` on its standard input and keeps its wall-clock and CPU times in
// `best` when they are better; returns what it printed. Fails the benchmark when the program
// fails.
QByteArray runTimed(const QString& program, const QStringList& arguments, const QByteArray& input,
                    Times& best);

}  // namespace kavrel::bench
