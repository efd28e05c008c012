// kavrel_screen_bench SOURCE WORK_FOLDER [KAVREL_CLI] [RUNS]
//
// Encrypts SOURCE through the encrypt-file screen, driven as a person drives it (the boxes filled,
// "Зашифровать" clicked), on the offscreen platform unless another is chosen, and measures:
//   - the whole job, best of RUNS (default 3), beside `kavrel-cli encrypt` of the same file in the
//     same run; the runs alternate, so both meet the same machine. Wall-clock time and CPU time
//     (user + system), the latter being what other programs on a busy machine disturb least;
//   - the longest time the window waits for its events while the job runs: a 1 ms timer records
//     each turn of the event loop, and the longest gap between two turns (from the click to the
//     first, between turns, from the last to the job's end) is the figure, the worst of all runs;
//     beside it the most CPU time the job's thread spent between two turns, which tells the job's
//     own work from the time it waited for a processor held by other programs, or for the disk;
//   - how long Stop takes: a click on "Стоп" arrives from another thread, as a person's click
//     arrives from the window system, at a quarter, half and three quarters of the job; the
//     figure is the slowest time from its arrival to the end of the job;
//   - the longest gap once more when the output already exists as a full-size file, which the job
//     first truncates.
// Each job writes a new output unless said otherwise. Prints one "name value" line per figure.

#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "screens/Screens.h"
#include "screens/unit7.h"

namespace {

using kavrel::Form7;

template <typename Control>
Control* part(const char* name) {
    auto* found = Form7->findChild<Control*>(QString::fromLatin1(name));
    if (found == nullptr) qFatal("the encrypt-file screen has no %s", name);
    return found;
}

std::filesystem::path fsPath(const QString& text) { return QFile::encodeName(text).toStdString(); }

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Times {
    double wall = 1e300;
    double cpu = 1e300;
    void keepBest(double wallSeconds, double cpuSecondsUsed) {
        wall = std::min(wall, wallSeconds);
        cpu = std::min(cpu, cpuSecondsUsed);
    }
};

// The program as it is at start-up, the encrypt-file screen shown with its boxes filled.
void freshScreen(const QString& source, const QString& folder, bool keepOutput = false) {
    if (!keepOutput) std::filesystem::remove(fsPath(folder + QStringLiteral("screen.enc")));
    kavrel::destroyScreens();
    kavrel::createScreens();
    Form7->show();
    QCoreApplication::processEvents();
    part<QLineEdit>("Edit2")->setText(source);
    part<QLineEdit>("Edit4")->setText(folder);
    part<QLineEdit>("Edit1")->setText(QStringLiteral("screen.enc"));
    part<QLineEdit>("Edit3")->setText(QStringLiteral("6"));
}

// CPU time of the calling thread, in nanoseconds: the time the job itself works, without the
// time it waits for a processor that other programs hold or for the disk.
qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct ScreenRun {
    double seconds = 0;
    double cpuSeconds = 0;
    double longestGapMs = 0;
    double longestGapCpuMs = 0;  // the job's own work between two turns, at most
};

ScreenRun encryptOnScreen(const QString& source, const QString& folder, bool keepOutput = false) {
    freshScreen(source, folder, keepOutput);
    struct Turn {
        qint64 wall;
        qint64 cpu;
    };
    std::vector<Turn> turns;
    turns.reserve(1 << 16);
    QElapsedTimer clock;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        turns.push_back({clock.nsecsElapsed(), threadCpuNs()});
    });
    ticker.start();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const qint64 threadCpuBefore = threadCpuNs();
    clock.start();
    part<QPushButton>("Button3")->click();
    turns.push_back({clock.nsecsElapsed(), threadCpuNs()});
    const double cpuAfter = cpuSeconds(RUSAGE_SELF);
    ticker.stop();
    if (part<QLineEdit>("Edit5")->isHidden()) {
        std::fprintf(stderr, "kavrel_screen_bench: the screen's job failed\n");
        std::exit(1);
    }

    Turn previous{0, threadCpuBefore};
    qint64 longest = 0;
    qint64 longestCpu = 0;
    for (const Turn& turn : turns) {
        longest = std::max(longest, turn.wall - previous.wall);
        longestCpu = std::max(longestCpu, turn.cpu - previous.cpu);
        previous = turn;
    }
    return {double(turns.back().wall) / 1e9, cpuAfter - cpuBefore, double(longest) / 1e6,
            double(longestCpu) / 1e6};
}

// Milliseconds from the arrival of a click on "Стоп" to the job's end; the click arrives once the
// output has grown to `bytesBeforeClick`. -1 when the job ended first or was not stopped.
double stopLatencyMs(const QString& source, const QString& folder,
                     std::uintmax_t bytesBeforeClick) {
    freshScreen(source, folder);
    auto* stop = part<QPushButton>("BitBtn3");
    const std::filesystem::path output = fsPath(folder + QStringLiteral("screen.enc"));
    std::atomic<qint64> clickedAt{-1};
    std::atomic<bool> jobOver{false};
    QElapsedTimer clock;
    clock.start();
    std::thread person([&] {
        std::error_code ignored;
        while (!jobOver && std::filesystem::file_size(output, ignored) < bytesBeforeClick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (jobOver) return;
        clickedAt = clock.nsecsElapsed();
        QMetaObject::invokeMethod(stop, &QAbstractButton::click, Qt::QueuedConnection);
    });
    part<QPushButton>("Button3")->click();
    const qint64 end = clock.nsecsElapsed();
    jobOver = true;
    person.join();
    if (clickedAt < 0 || !part<QLineEdit>("Edit5")->isHidden()) return -1;
    return double(end - clickedAt) / 1e6;
}

void encryptWithCli(const QString& cli, const QString& source, const QString& output, Times& best) {
    std::filesystem::remove(fsPath(output));
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    process.start(cli, {QStringLiteral("encrypt"), source, output});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "kavrel_screen_bench: %s failed\n", qPrintable(cli));
        std::exit(1);
    }
    best.keepBest(double(clock.nsecsElapsed()) / 1e9, cpuSeconds(RUSAGE_CHILDREN) - cpuBefore);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: kavrel_screen_bench SOURCE WORK_FOLDER [KAVREL_CLI] [RUNS]\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const std::filesystem::path work = argv[2];
    const QString cli = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(KAVREL_CLI);
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    const QString folder = QString::fromStdString(work.string()) + QLatin1Char('/');

    Times screen;
    Times commandLine;
    double longestGap = 0;
    double longestGapCpu = 0;
    for (int run = 0; run < runs; ++run) {
        encryptWithCli(cli, source, folder + QStringLiteral("cli.enc"), commandLine);
        const ScreenRun screenRun = encryptOnScreen(source, folder);
        screen.keepBest(screenRun.seconds, screenRun.cpuSeconds);
        longestGap = std::max(longestGap, screenRun.longestGapMs);
        longestGapCpu = std::max(longestGapCpu, screenRun.longestGapCpuMs);
    }
    std::filesystem::remove(work / "cli.enc");

    double slowestStop = 0;
    const std::uintmax_t size = std::filesystem::file_size(fsPath(source));
    for (const double share : {0.25, 0.5, 0.75}) {
        const double latency = stopLatencyMs(source, folder, std::uintmax_t(double(size) * share));
        if (latency < 0) {
            std::fprintf(stderr, "kavrel_screen_bench: Stop did not end the job\n");
            return 1;
        }
        slowestStop = std::max(slowestStop, latency);
    }

    encryptOnScreen(source, folder);  // leaves a full-size output behind
    const double overwriteGap = encryptOnScreen(source, folder, true).longestGapMs;
    kavrel::destroyScreens();
    std::filesystem::remove(work / "screen.enc");

    std::printf("screen_seconds %.3f\n", screen.wall);
    std::printf("cli_seconds %.3f\n", commandLine.wall);
    std::printf("screen_cpu_seconds %.3f\n", screen.cpu);
    std::printf("cli_cpu_seconds %.3f\n", commandLine.cpu);
    std::printf("longest_event_gap_ms %.1f\n", longestGap);
    std::printf("longest_event_gap_cpu_ms %.1f\n", longestGapCpu);
    std::printf("stop_ms %.1f\n", slowestStop);
    std::printf("overwrite_longest_event_gap_ms %.1f\n", overwriteGap);
    return 0;
}
