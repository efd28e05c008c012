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

#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ScreenBench.h"
#include "screens/Screens.h"
#include "screens/unit7.h"

namespace {

using kavrel::Form7;
using namespace kavrel::bench;

// The program as it is at start-up, the encrypt-file screen shown with its boxes filled.
void freshScreen(const QString& source, const QString& folder, bool keepOutput = false) {
    if (!keepOutput) std::filesystem::remove(fsPath(folder + QStringLiteral("screen.enc")));
    kavrel::destroyScreens();
    kavrel::createScreens();
    Form7->show();
    QCoreApplication::processEvents();
    part<QLineEdit>(Form7, "Edit2")->setText(source);
    part<QLineEdit>(Form7, "Edit4")->setText(folder);
    part<QLineEdit>(Form7, "Edit1")->setText(QStringLiteral("screen.enc"));
    part<QLineEdit>(Form7, "Edit3")->setText(QStringLiteral("6"));
}

// The key display stays hidden unless the job wrote the whole output.
bool jobFailed() { return part<QLineEdit>(Form7, "Edit5")->isHidden(); }

JobRun encryptOnScreen(const QString& source, const QString& folder, bool keepOutput = false) {
    freshScreen(source, folder, keepOutput);
    JobTimer timer;
    timer.start();
    part<QPushButton>(Form7, "Button3")->click();
    timer.stop();
    if (jobFailed()) fail(QStringLiteral("the screen's job failed"));
    return timer.result();
}

// Milliseconds from the arrival of a click on "Стоп" to the job's end; the click arrives once the
// output has grown to `bytesBeforeClick`. -1 when the job ended first or was not stopped.
double stoppedJobMs(const QString& source, const QString& folder, std::uintmax_t bytesBeforeClick) {
    freshScreen(source, folder);
    return stopLatencyMs(part<QPushButton>(Form7, "Button3"), part<QPushButton>(Form7, "BitBtn3"),
                         fsPath(folder + QStringLiteral("screen.enc")), bytesBeforeClick,
                         jobFailed);
}

void encryptWithCli(const QString& cli, const QString& source, const QString& output, Times& best) {
    std::filesystem::remove(fsPath(output));
    runTimed(cli, {QStringLiteral("encrypt"), source, output}, {}, best);
}

}  // namespace

int main(int argc, char* argv[]) {
    const ScreenBenchApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: kavrel_screen_bench SOURCE WORK_FOLDER [KAVREL_CLI] [RUNS]\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const std::filesystem::path work = argv[2];
    const QString cli = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(KAVREL_CLI);
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    const QString folder = text(work) + QLatin1Char('/');

    Times screen;
    Times commandLine;
    double longestGap = 0;
    double longestGapCpu = 0;
    for (int run = 0; run < runs; ++run) {
        encryptWithCli(cli, source, folder + QStringLiteral("cli.enc"), commandLine);
        const JobRun screenRun = encryptOnScreen(source, folder);
        screen.keepBest(screenRun.seconds, screenRun.cpuSeconds);
        longestGap = std::max(longestGap, screenRun.longestGapMs);
        longestGapCpu = std::max(longestGapCpu, screenRun.longestGapCpuMs);
    }
    std::filesystem::remove(work / "cli.enc");

    double slowestStop = 0;
    const std::uintmax_t size = std::filesystem::file_size(fsPath(source));
    for (const double share : {0.25, 0.5, 0.75}) {
        const double latency = stoppedJobMs(source, folder, std::uintmax_t(double(size) * share));
        if (latency < 0) fail(QStringLiteral("Stop did not end the job"));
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
