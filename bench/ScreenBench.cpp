/*
 * Runs the jobs of the screen benchmarks and collects their figures. Screen clicks and the busy
 * loop both go through one measuring routine, which runs the job on the calling thread while a
 * second thread posts events to it; command-line runs are timed as child processes. These paths
 * and the Stop measurement all begin by preparing the machine from one shared set of run
 * conditions, so those must be set before the first run. Results pile up in series, one value per
 * run, and are printed at the end as lines of a name and its values.
 */
#include "ScreenBench.h"

#include <sys/resource.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "cipher/Job.h"
#include "screens/ScreenJob.h"

namespace kavrel::bench {

ScreenBenchApplication::ScreenBenchApplication(int& argc, char** argv) {
    // Set before the QApplication is built, because Qt picks its platform plugin there; a platform
    // already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    application_.emplace(argc, argv);
    // Affects only QSettings objects created afterwards, so it has to come before any screen is
    // made.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
}

void fail(const QString& what) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(what));
    // Ends the process without unwinding the stack, so destructors of the callers' locals do not
    // run.
    std::exit(1);
}

QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::filesystem::path fsPath(const QString& text) { return QFile::encodeName(text).toStdString(); }

std::uintmax_t bytesIn(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error))
        return std::filesystem::file_size(path, error);
    std::uintmax_t total = 0;
    // For a path that does not exist, the error overload yields an end iterator instead of
    // throwing, so the loop is skipped and the total stays 0.
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        total += entry.file_size(error);
    }
    return total;
}

namespace {

// What a job has written of `output` so far: a file is written beside its name (".NAME.kavrel-
// partial-...") until it is complete; a folder holds those of its files.
std::uintmax_t bytesWritten(const std::filesystem::path& output) {
    // A finished file already at `output` counts in full, so a caller waiting for progress must
    // remove an old one first, or the threshold is met at once.
    std::uintmax_t total = bytesIn(output);
    std::error_code error;
    if (std::filesystem::is_directory(output, error)) return total;
    // For an output named screen.out the prefix is ".screen.out.kavrel-partial-"; whatever follows
    // it in the name is ignored.
    std::string partial(1, '.');
    partial.append(output.filename().string()).append(".kavrel-partial-");
    for (const auto& entry : std::filesystem::directory_iterator(output.parent_path(), error)) {
        if (entry.path().filename().string().starts_with(partial)) total += entry.file_size(error);
    }
    return total;
}

// Built on first use and shared by all runs; until setRunConditions() is called it holds no inputs
// and a levelBytes of 0.
RunConditions& runConditions() {
    static RunConditions conditions;
    return conditions;
}

}  // namespace

void setRunConditions(RunConditions conditions) { runConditions() = std::move(conditions); }

void printSeries(const std::string& name, const Series& values, int decimals) {
    std::printf("%s", name.c_str());
    for (const double value : values) std::printf(" %.*f", decimals, value);
    std::printf("\n");
}

namespace {

// Runs `job` on the calling thread, where `receiver` lives too, so the posted events are handled
// only when the job itself lets the event loop turn. That delay is what longestWait records.
ScreenRun measureJob(const std::function<void()>& job, FileEvents* boundaries) {
    prepareRun(runConditions());
    JobTimer timer;
    QObject receiver;
    std::atomic<bool> jobOver{false};
    std::atomic<qint64> longestWait{0};
    timer.start();
    if (boundaries != nullptr) boundaries->start(timer);
    std::thread poster([&] {
        while (!jobOver) {
            // Captured by value below, so that each event keeps its own posting time; the rest is
            // captured by reference and must outlive the events.
            const qint64 posted = timer.nsecsElapsed();
            QMetaObject::invokeMethod(
                &receiver,
                [&, posted] {
                    const qint64 waited = timer.nsecsElapsed() - posted;
                    if (waited > longestWait) longestWait = waited;
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    job();
    // Stopped before the poster is joined, as the join can take as long as the poster's 2 ms sleep
    // and must not count as part of the job.
    timer.stop();
    jobOver = true;
    poster.join();
    std::vector<qint64> moments;
    if (boundaries != nullptr) moments = boundaries->stop();
    QCoreApplication::processEvents();  // the events posted last, before `receiver` goes

    // The first file of an archive job is where the job starts, not a boundary between files.
    if (!moments.empty()) moments.erase(moments.begin());
    if (qEnvironmentVariableIsSet("KAVREL_BENCH_SHOW_GAPS")) {
        timer.showGapsOver(20'000'000, moments);
    }
    ScreenRun run;
    // Fills only the JobRun part of the result; the fields that ScreenRun adds are set one by one
    // around it.
    static_cast<JobRun&>(run) = timer.result();
    run.longestWaitMs = double(longestWait) / 1e6;
    run.gapsNs = timer.gapsNs();
    if (boundaries != nullptr) {
        run.boundariesWatched = true;
        std::tie(run.boundaryGapMs, run.otherGapMs) = timer.longestGapsSplitBy(moments);
    }
    return run;
}

}  // namespace

ScreenRun measureClick(QAbstractButton* start, FileEvents* boundaries) {
    return measureJob([start] { start->click(); }, boundaries);
}

ScreenRun measureBusyLoop(double seconds, const std::function<void()>& meanwhile) {
    std::vector<std::uint8_t> from(kJobBlockSize, 1), to(kJobBlockSize);
    return measureJob(
        [&] {
            // The loop goes on until `meanwhile` is done too, so that waiting for its thread
            // never counts as a gap.
            std::atomic<bool> otherDone{!meanwhile};
            std::thread other;
            if (meanwhile) {
                other = std::thread([&] {
                    meanwhile();
                    otherDone = true;
                });
            }
            QElapsedTimer running, sinceEvents;
            running.start();
            sinceEvents.start();
            while (double(running.nsecsElapsed()) < seconds * 1e9 || !otherDone) {
                if (sinceEvents.elapsed() >= ScreenJobObserver::kEventIntervalMs) {
                    QCoreApplication::processEvents();
                    // Restarted after the events are handled, so the interval counts copying time
                    // only, not the time the events took.
                    sinceEvents.start();
                }
                std::memcpy(to.data(), from.data(), to.size());
                asm volatile("" : : "r"(to.data()) : "memory");  // the copy is not optimised away
            }
            // A std::thread destroyed while still joinable terminates the program.
            if (other.joinable()) other.join();
        },
        nullptr);
}

void ScreenSeries::add(const ScreenRun& run) {
    seconds.push_back(run.seconds);
    cpuSeconds.push_back(run.cpuSeconds);
    longestGapMs.push_back(run.longestGapMs);
    longestGapRunningMs.push_back(run.longestGapRunningMs);
    longestGapWaitingMs.push_back(run.longestGapWaitingMs);
    longestGapBlockedMs.push_back(run.longestGapBlockedMs());
    longestWaitMs.push_back(run.longestWaitMs);
    peakGrowthMiB.push_back(run.peakGrowthMiB);
    // Unwatched runs add nothing here, so these two series can be shorter than the others, and
    // print() leaves them out when empty.
    if (run.boundariesWatched) {
        boundaryGapMs.push_back(run.boundaryGapMs);
        otherGapMs.push_back(run.otherGapMs);
    }
    allGapsNs.insert(allGapsNs.end(), run.gapsNs.begin(), run.gapsNs.end());
}

void ScreenSeries::print(const std::string& prefix) const {
    printSeries(prefix + "_screen_seconds", seconds, 3);
    printSeries(prefix + "_screen_cpu_seconds", cpuSeconds, 3);
    printSeries(prefix + "_gap_ms", longestGapMs, 1);
    printSeries(prefix + "_gap_running_ms", longestGapRunningMs, 1);
    printSeries(prefix + "_gap_waiting_ms", longestGapWaitingMs, 1);
    printSeries(prefix + "_gap_blocked_ms", longestGapBlockedMs, 1);
    printSeries(prefix + "_wait_ms", longestWaitMs, 1);
    printSeries(prefix + "_peak_growth_mib", peakGrowthMiB, 1);
    if (!boundaryGapMs.empty()) {
        printSeries(prefix + "_boundary_gap_ms", boundaryGapMs, 1);
        printSeries(prefix + "_other_gap_ms", otherGapMs, 1);
    }
    // Sorted in a copy, because print() is const and allGapsNs keeps the order of the runs.
    std::vector<qint64> gaps = allGapsNs;
    std::sort(gaps.begin(), gaps.end());
    // Nearest-rank percentile, turned from nanoseconds into milliseconds. With 250 gaps, a share
    // of 0.99 gives 247.5, rounded up to 248, so index 247; a share of 1.0 gives index 249, the
    // longest. No gaps at all give 0.
    const auto rank = [&](double share) {
        if (gaps.empty()) return 0.0;
        const auto at = std::size_t(std::ceil(share * double(gaps.size()))) - 1;
        return double(gaps[std::min(at, gaps.size() - 1)]) / 1e6;
    };
    printSeries(prefix + "_gap_p99_ms", {rank(0.99)}, 1);
    printSeries(prefix + "_gap_worst_ms", {rank(1.0)}, 1);
}

void ProgramSeries::print(const std::string& prefix) const {
    printSeries(prefix + "_cli_seconds", seconds, 3);
    printSeries(prefix + "_cli_cpu_seconds", cpuSeconds, 3);
}

// The job runs inside start->click() on this thread while `person` polls the output every
// millisecond. The click on `stop` is queued to the button's own thread, so it takes effect only
// when the job processes events, and that wait is part of the latency.
double stopLatencyMs(QAbstractButton* start, QAbstractButton* stop,
                     const std::filesystem::path& output, std::uintmax_t bytesBeforeClick,
                     const std::function<bool()>& failed) {
    prepareRun(runConditions());
    std::atomic<qint64> clickedAt{-1};
    std::atomic<bool> jobOver{false};
    QElapsedTimer clock;
    clock.start();
    std::thread person([&] {
        while (!jobOver && bytesWritten(output) < bytesBeforeClick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The job ended before enough was written: clickedAt stays -1, which the caller gets back
        // as -1.
        if (jobOver) return;
        clickedAt = clock.nsecsElapsed();
        QMetaObject::invokeMethod(stop, &QAbstractButton::click, Qt::QueuedConnection);
    });
    start->click();
    const qint64 end = clock.nsecsElapsed();
    jobOver = true;
    person.join();
    // A click can also be posted just as the job finishes by itself; failed() then reports no
    // stop, and the run gives no latency.
    if (clickedAt < 0 || !failed()) return -1;
    return double(end - clickedAt) / 1e6;
}

QByteArray runTimed(const QString& program, const QStringList& arguments, const QByteArray& input,
                    ProgramSeries& series, const QString& folder) {
    prepareRun(runConditions());
    QProcess process;
    if (!folder.isEmpty()) process.setWorkingDirectory(folder);
    // This counter covers all child processes that have ended and been waited for, so the
    // program's share is the difference between a reading before it starts and one after
    // waitForFinished().
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    process.write(input);
    // Lets the program see the end of its input once `input` has been written; one that reads to
    // the end would otherwise wait forever, as the wait below has no time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        fail(QStringLiteral("%1 %2 failed: %3")
                 .arg(program, arguments.value(0),
                      QString::fromLocal8Bit(process.readAllStandardError()).trimmed()));
    }
    series.seconds.push_back(double(clock.nsecsElapsed()) / 1e9);
    series.cpuSeconds.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpuBefore);
    return process.readAllStandardOutput();
}

void runRounds(int rounds, const std::vector<std::function<void()>>& runs,
               const std::vector<std::function<void()>>& after) {
    for (int round = 0; round < rounds; ++round) {
        // With four runs, each one has taken every place once after four rounds. The jobs of
        // `after` are not rotated and come when all runs of the round are done, so they can use
        // the results, such as the duration just added to a series.
        for (const std::size_t at : rotatedOrder(runs.size(), round)) runs[at]();
        for (const std::function<void()>& job : after) job();
    }
}

}  // namespace kavrel::bench
