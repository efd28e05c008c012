#include "ScreenBench.h"

#include <sys/resource.h>
#include <time.h>

#include <QAbstractButton>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kavrel::bench {

namespace {

// CPU time of the calling thread, in nanoseconds.
qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

ScreenBenchApplication::ScreenBenchApplication(int& argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    application_.emplace(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
}

void fail(const QString& what) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(what));
    std::exit(1);
}

QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::filesystem::path fsPath(const QString& text) { return QFile::encodeName(text).toStdString(); }

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::uintmax_t bytesIn(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error))
        return std::filesystem::file_size(path, error);
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        total += entry.file_size(error);
    }
    return total;
}

void Times::keepBest(double wallSeconds, double cpuSecondsUsed) {
    wall = std::min(wall, wallSeconds);
    cpu = std::min(cpu, cpuSecondsUsed);
}

JobTimer::JobTimer() {
    turns_.reserve(1 << 16);
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(1);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
        turns_.push_back({clock_.nsecsElapsed(), threadCpuNs()});
    });
}

void JobTimer::start() {
    ticker_.start();
    cpuBefore_ = cpuSeconds(RUSAGE_SELF);
    threadCpuBefore_ = threadCpuNs();
    clock_.start();
}

void JobTimer::stop() {
    turns_.push_back({clock_.nsecsElapsed(), threadCpuNs()});
    cpuAfter_ = cpuSeconds(RUSAGE_SELF);
    ticker_.stop();
}

JobRun JobTimer::result() const {
    Turn previous{0, threadCpuBefore_};
    qint64 longest = 0;
    qint64 longestCpu = 0;
    for (const Turn& turn : turns_) {
        longest = std::max(longest, turn.wall - previous.wall);
        longestCpu = std::max(longestCpu, turn.cpu - previous.cpu);
        previous = turn;
    }
    return {double(turns_.back().wall) / 1e9, cpuAfter_ - cpuBefore_, double(longest) / 1e6,
            double(longestCpu) / 1e6};
}

void JobTimer::showGapsOver(qint64 thresholdNs) const {
    const qint64 end = turns_.back().wall;
    Turn previous{0, threadCpuBefore_};
    for (const Turn& turn : turns_) {
        if (turn.wall - previous.wall > thresholdNs) {
            std::fprintf(
                stderr, "gap of %.1f ms (%.1f ms on a core) ending %.1f ms into a %.1f ms job\n",
                double(turn.wall - previous.wall) / 1e6, double(turn.cpu - previous.cpu) / 1e6,
                double(turn.wall) / 1e6, double(end) / 1e6);
        }
        previous = turn;
    }
}

double stopLatencyMs(QAbstractButton* start, QAbstractButton* stop,
                     const std::filesystem::path& output, std::uintmax_t bytesBeforeClick,
                     const std::function<bool()>& failed) {
    std::atomic<qint64> clickedAt{-1};
    std::atomic<bool> jobOver{false};
    QElapsedTimer clock;
    clock.start();
    std::thread person([&] {
        while (!jobOver && bytesIn(output) < bytesBeforeClick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (jobOver) return;
        clickedAt = clock.nsecsElapsed();
        QMetaObject::invokeMethod(stop, &QAbstractButton::click, Qt::QueuedConnection);
    });
    start->click();
    const qint64 end = clock.nsecsElapsed();
    jobOver = true;
    person.join();
    if (clickedAt < 0 || !failed()) return -1;
    return double(end - clickedAt) / 1e6;
}

QByteArray runTimed(const QString& program, const QStringList& arguments, const QByteArray& input,
                    Times& best) {
    QProcess process;
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        fail(QStringLiteral("%1 failed").arg(program));
    }
    best.keepBest(double(clock.nsecsElapsed()) / 1e9, cpuSeconds(RUSAGE_CHILDREN) - cpuBefore);
    return process.readAllStandardOutput();
}

}  // namespace kavrel::bench
