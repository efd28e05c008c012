// kavrel_screen_bench encrypt|decrypt|speedtest SOURCE WORK_FOLDER [ROUNDS]
//
// Runs the job of one of the single-file screens on SOURCE (1 GiB in the page cache, say), driven
// as a person drives it (the boxes filled, the start button clicked), on the offscreen platform
// unless another is chosen, beside kavrel-cli doing the same job, and measures:
//   - encrypt: the encrypt-file screen against `kavrel-cli encrypt`; decrypt: the decrypt-file
//     screen against `kavrel-cli decrypt` (key text 101101). ROUNDS rounds (default 5), each of
//     four runs: the screen and kavrel-cli each writing a new output; the screen and kavrel-cli
//     each over an output of its own already there (a file as large as SOURCE, made before the
//     first round, which the job replaces). The order of the four rotates by one place each
//     round. Then Stop: a click on "Стоп" arrives from another thread, as a person's click
//     arrives from the window system, at a quarter, half and three quarters of the job;
//   - speedtest: the speed test screen against `kavrel-cli speedtest`, both in the folder
//     WORK_FOLDER/speedtest, where SpeedTest is SOURCE (a hard link); ROUNDS rounds of the two,
//     the screen first in even rounds. A work file already there is never replaced (the run
//     refuses it), so every run makes a new one. Then ROUNDS runs of the screen on the 1 MiB
//     SpeedTest that the build writes beside the programs, when it is there.
// Of each screen run: the whole job's wall-clock and CPU time (user + system); every gap between
// two turns of the event loop (a 1 ms timer records each turn), of which the longest per run, how
// the window's thread spent it (running, waiting for a core, blocked), and the 99th percentile
// and the longest over all runs; the longest wait of an event posted from another thread every
// 2 ms; how far the program's resident memory rose during the job. Of each kavrel-cli run: its
// wall-clock and CPU time. Each round ends with the yardsticks of the gaps: the event loop kept
// as busy as a job keeps it, with no job, as long as that round's screen run into a new output
// (see measureBusyLoop()); for the file screens, again as long as the run over an output already
// there, while another thread deletes kavrel-cli's 1 GiB output, as the job over an existing
// output frees the old one. Every run starts as RunConditions.h says: SOURCE read into the page
// cache again, everything written before on the disk (and a second later), then memory levelled
// by a scratch file as large as SOURCE, written and deleted in WORK_FOLDER.
// Prints one "name value..." line per figure, one value per run in the order they ran.
//
// kavrel_screen_bench --job encrypt|decrypt SOURCE WORK_FOLDER [over]
// One job on the screen, into a new output or, with "over", over the one there; prints its
// figures. For a closer look: with KAVREL_BENCH_SHOW_GAPS set every gap over 20 ms is shown, with
// its time of day to find it in an strace -tt log.

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ScreenBench.h"
#include "screens/Screens.h"
#include "screens/unit13.h"
#include "screens/unit7.h"
#include "screens/unit8.h"

namespace {

using kavrel::Form13;
using kavrel::Form7;
using kavrel::Form8;
using namespace kavrel::bench;

const QString kOutputName = QStringLiteral("screen.out");
const QByteArray kKeyText = "101101";

// One of the two file screens, as the benchmark drives it.
struct FileScreen {
    // The program as it is at start-up, this screen shown with its boxes filled: SOURCE into
    // OUTPUT_NAME in FOLDER.
    void (*show)(const QString& source, const QString& folder, const QString& outputName);
    QWidget* (*screen)();
    const char* start;
    const char* stop;
    bool (*failed)();
};

void freshScreens(QWidget* (*screen)()) {
    kavrel::destroyScreens();
    kavrel::createScreens();
    screen()->show();
    QCoreApplication::processEvents();
}

const FileScreen kEncryptScreen{
    [](const QString& source, const QString& folder, const QString& outputName) {
        freshScreens([] { return static_cast<QWidget*>(Form7); });
        part<QLineEdit>(Form7, "Edit2")->setText(source);
        part<QLineEdit>(Form7, "Edit4")->setText(folder);
        part<QLineEdit>(Form7, "Edit1")->setText(outputName);
        part<QLineEdit>(Form7, "Edit3")->setText(QStringLiteral("6"));
    },
    [] { return static_cast<QWidget*>(Form7); }, "Button3", "BitBtn3",
    // The key display stays hidden unless the job wrote the whole output.
    [] { return part<QLineEdit>(Form7, "Edit5")->isHidden(); }};

const FileScreen kDecryptScreen{
    [](const QString& source, const QString& folder, const QString& outputName) {
        freshScreens([] { return static_cast<QWidget*>(Form8); });
        part<QLineEdit>(Form8, "Edit2")->setText(source);
        part<QLineEdit>(Form8, "Edit4")->setText(folder);
        part<QLineEdit>(Form8, "Edit5")->setText(outputName);
        part<QLineEdit>(Form8, "Edit3")->setText(QString::fromLatin1(kKeyText));
    },
    [] { return static_cast<QWidget*>(Form8); }, "Button3", "BitBtn3",
    [] { return !part<QWidget>(Form8, "Image3")->isHidden(); }};

ScreenRun runOnScreen(const FileScreen& screen, const QString& source, const QString& folder,
                      const QString& outputName = kOutputName) {
    screen.show(source, folder, outputName);
    const ScreenRun run = measureClick(part<QPushButton>(screen.screen(), screen.start));
    if (screen.failed()) fail(QStringLiteral("the screen's job failed"));
    return run;
}

// The conditions of every run: SOURCE read through again, memory levelled for an output of its
// size (a scratch file in WORK).
void levelFor(const std::filesystem::path& source, const std::filesystem::path& work) {
    setRunConditions({.inputs = {source},
                      .scratch = work / "level-scratch",
                      .levelBytes = std::filesystem::file_size(source)});
}

int fileScreenMain(const char* job, const FileScreen& screen, const QString& source,
                   const std::filesystem::path& work, int rounds) {
    const QString cli = QStringLiteral(KAVREL_CLI);
    const QString folder = text(work) + QLatin1Char('/');
    const QString overName = QStringLiteral("screen-over.out");
    // Each run has an output of its own: those of the runs into a new output are deleted before
    // them, those of the runs over an output already there are made before the first round.
    const std::filesystem::path output = work / fsPath(kOutputName),
                                overOutput = work / fsPath(overName), cliOutput = work / "cli.out",
                                cliOverOutput = work / "cli-over.out";
    const QByteArray cliInput = job == std::string("decrypt") ? kKeyText + '\n' : QByteArray();
    const auto cliArguments = [&](const std::filesystem::path& to) {
        return QStringList{QString::fromLatin1(job), source, text(to)};
    };
    const std::uintmax_t size = std::filesystem::file_size(fsPath(source));
    const auto expectOutput = [size](const std::filesystem::path& path) {
        if (bytesIn(path) != size)
            fail(QStringLiteral("%1 is not there as it should be").arg(text(path)));
    };
    for (const auto& path : {overOutput, cliOverOutput}) {
        std::filesystem::copy_file(fsPath(source), path,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    levelFor(fsPath(source), work);
    ScreenSeries screenNew, screenExisting, busyLoop, busyLoopDeleting;
    ProgramSeries cliNew, cliExisting;
    runRounds(rounds,
              {[&] {
                   std::filesystem::remove(output);
                   screenNew.add(runOnScreen(screen, source, folder));
               },
               [&] {
                   std::filesystem::remove(cliOutput);
                   runTimed(cli, cliArguments(cliOutput), cliInput, cliNew);
               },
               [&] {
                   expectOutput(overOutput);
                   screenExisting.add(runOnScreen(screen, source, folder, overName));
               },
               [&] {
                   expectOutput(cliOverOutput);
                   runTimed(cli, cliArguments(cliOverOutput), cliInput, cliExisting);
               }},
              {[&] { busyLoop.add(measureBusyLoop(screenNew.seconds.back())); },
               [&] {
                   expectOutput(cliOutput);
                   busyLoopDeleting.add(measureBusyLoop(
                       screenExisting.seconds.back(), [&] { std::filesystem::remove(cliOutput); }));
               }});
    for (const auto& path : {cliOutput, overOutput, cliOverOutput}) std::filesystem::remove(path);

    Series stopMs;
    for (const double share : {0.25, 0.5, 0.75}) {
        std::filesystem::remove(output);
        screen.show(source, folder, kOutputName);
        const double latency =
            stopLatencyMs(part<QPushButton>(screen.screen(), screen.start),
                          part<QPushButton>(screen.screen(), screen.stop), output,
                          std::uintmax_t(double(size) * share), screen.failed);
        if (latency < 0) fail(QStringLiteral("Stop did not end the job"));
        stopMs.push_back(latency);
    }
    kavrel::destroyScreens();
    std::filesystem::remove(output);

    screenNew.print(std::string(job) + "_new");
    cliNew.print(std::string(job) + "_new");
    screenExisting.print(std::string(job) + "_existing");
    cliExisting.print(std::string(job) + "_existing");
    printSeries(std::string(job) + "_stop_ms", stopMs, 1);
    busyLoop.print(std::string(job) + "_busy_loop");
    busyLoopDeleting.print(std::string(job) + "_busy_loop_deleting");
    return 0;
}

// "0.912 s per MB" or "0,912": the seconds of a run, as the test shows them.
double figureSeconds(const QString& shown) {
    bool ok = false;
    double seconds = QLocale().toDouble(shown.section(QLatin1Char(' '), 0, 0), &ok);
    if (!ok) seconds = QLocale::c().toDouble(shown.section(QLatin1Char(' '), 0, 0), &ok);
    if (!ok) fail(QStringLiteral("the speed test showed '%1'").arg(shown));
    return seconds;
}

// One run of the speed test screen in the current folder; adds the seconds it shows to `shown`.
ScreenRun speedTestOnScreen(Series& shown) {
    freshScreens([] { return static_cast<QWidget*>(Form13); });
    const ScreenRun run = measureClick(part<QPushButton>(Form13, "BitBtn1"));
    if (!part<QWidget>(Form13, "Image2")->isHidden()) fail("the speed test failed");
    shown.push_back(figureSeconds(part<QLineEdit>(Form13, "Edit1")->text()));
    return run;
}

// The speed test reads SpeedTest and writes Temp in the current folder.
void enterSpeedTestFolder(const std::filesystem::path& folder, const std::filesystem::path& data,
                          bool link) {
    std::filesystem::create_directories(folder);
    std::filesystem::remove(folder / "SpeedTest");
    std::filesystem::remove(folder / "Temp");  // what a failed run before left behind
    if (link) {
        std::filesystem::create_hard_link(data, folder / "SpeedTest");
    } else {
        std::filesystem::copy_file(data, folder / "SpeedTest");
    }
    if (!QDir::setCurrent(text(folder))) fail(QStringLiteral("cannot enter %1").arg(text(folder)));
}

int speedTestMain(const QString& source, const std::filesystem::path& work, int rounds) {
    const QString cli = QStringLiteral(KAVREL_CLI);
    const std::filesystem::path folder = work / "speedtest";
    enterSpeedTestFolder(folder, fsPath(source), true);

    levelFor(fsPath(source), work);
    ScreenSeries screen, busyLoop;
    ProgramSeries program;
    Series screenShown, cliShown;
    runRounds(rounds,
              {[&] { screen.add(speedTestOnScreen(screenShown)); },
               [&] {
                   const QByteArray printed =
                       runTimed(cli, {QStringLiteral("speedtest")}, {}, program, text(folder));
                   cliShown.push_back(figureSeconds(QString::fromUtf8(printed)));
               }},
              {[&] { busyLoop.add(measureBusyLoop(screen.seconds.back())); }});

    // The test file the build writes beside the programs, as a person runs the test.
    const std::filesystem::path shipped =
        fsPath(QCoreApplication::applicationDirPath()) / "SpeedTest";
    ScreenSeries small;
    Series smallShown;
    if (std::filesystem::exists(shipped)) {
        enterSpeedTestFolder(work / "speedtest-shipped", shipped, false);
        levelFor(shipped, work);
        runRounds(rounds, {[&] { small.add(speedTestOnScreen(smallShown)); }});
    }
    kavrel::destroyScreens();
    QDir::setCurrent(text(work));
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(work / "speedtest-shipped");

    screen.print("speedtest_new");
    program.print("speedtest_new");
    printSeries("speedtest_new_screen_shown_seconds", screenShown, 3);
    printSeries("speedtest_new_cli_shown_seconds", cliShown, 3);
    busyLoop.print("speedtest_busy_loop");
    if (!smallShown.empty()) small.print("speedtest_shipped");
    return 0;
}

int jobMain(const QStringList& arguments) {
    const bool over = arguments.size() == 4 && arguments[3] == "over";
    if (arguments.size() < 3 || (arguments[0] != "encrypt" && arguments[0] != "decrypt")) {
        fail("usage: --job encrypt|decrypt SOURCE WORK_FOLDER [over]");
    }
    const FileScreen& screen = arguments[0] == "encrypt" ? kEncryptScreen : kDecryptScreen;
    const std::filesystem::path work = std::filesystem::absolute(fsPath(arguments[2]));
    if (!over) std::filesystem::remove(work / fsPath(kOutputName));
    levelFor(fsPath(arguments[1]), work);
    const ScreenRun run = runOnScreen(screen, QFileInfo(arguments[1]).absoluteFilePath(),
                                      text(work) + QLatin1Char('/'));
    std::printf(
        "seconds %.3f\ncpu_seconds %.3f\nlongest_event_gap_ms %.1f\n"
        "of_it_running_waiting_blocked_ms %.1f %.1f %.1f\nlongest_event_wait_ms %.1f\n"
        "peak_memory_growth_mib %.1f\n",
        run.seconds, run.cpuSeconds, run.longestGapMs, run.longestGapRunningMs,
        run.longestGapWaitingMs, run.longestGapBlockedMs(), run.longestWaitMs, run.peakGrowthMiB);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    const ScreenBenchApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!arguments.isEmpty() && arguments[0] == "--job") return jobMain(arguments.mid(1));
    const QStringList screens{"encrypt", "decrypt", "speedtest"};
    if (arguments.size() < 3 || !screens.contains(arguments[0])) {
        std::fprintf(stderr,
                     "usage: kavrel_screen_bench encrypt|decrypt|speedtest SOURCE WORK_FOLDER "
                     "[ROUNDS]\n");
        return 2;
    }
    const QString source = QFileInfo(arguments[1]).absoluteFilePath();
    const std::filesystem::path work = std::filesystem::absolute(fsPath(arguments[2]));
    const int rounds = arguments.size() > 3 ? std::max(1, arguments[3].toInt()) : 5;
    if (arguments[0] == "encrypt")
        return fileScreenMain("encrypt", kEncryptScreen, source, work, rounds);
    if (arguments[0] == "decrypt")
        return fileScreenMain("decrypt", kDecryptScreen, source, work, rounds);
    return speedTestMain(source, work, rounds);
}
