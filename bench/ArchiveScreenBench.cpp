// kavrel_archive_screen_bench FILES_FOLDER WORK_FOLDER [RUNS]
//
// Packs every file of FILES_FOLDER through the archive encryption screen and unpacks the archive
// through the archive decryption screen, driven as a person drives them (the files added through
// the add button, the boxes filled, the start button clicked, the key copied from the key
// display), on the offscreen platform unless another is chosen, and measures:
//   - each whole job, best of RUNS (default 3), beside `kavrel-cli pack` / `kavrel-cli unpack` of
//     the same files in the same run; the runs alternate, so both meet the same machine, and each
//     job starts once the output of the jobs before it is written back.
//     Wall-clock time and CPU time (user + system);
//   - the longest time the window waits for its events while a job runs: a 1 ms timer records
//     each turn of the event loop, and the longest gap between two turns (from the click to the
//     first, between turns, from the last to the job's end) is the figure, the worst of all runs;
//   - the same gap when the job replaces files that are already there (the archive, the unpacked
//     files), which the job first truncates;
//   - how long Stop takes: a click on " Стоп" arrives from another thread, as a person's click
//     arrives from the window system, once a quarter, half and three quarters of the bytes are
//     out; the figure is the slowest time from its arrival to the end of the job. Stop stays
//     pressed for the rest of a program's run, so every stopped job runs in a program of its own
//     (this one, started with --stop).
// Prints one "name value" line per figure.
//
// kavrel_archive_screen_bench --stop pack FILES_FOLDER ARCHIVE SHARE
// kavrel_archive_screen_bench --stop unpack ARCHIVE KEY FOLDER SHARE
// One job, stopped once SHARE (0 ... 1) of its bytes are written; prints the milliseconds from
// the click to the job's end.
//
// kavrel_archive_screen_bench --job pack FILES_FOLDER ARCHIVE
// kavrel_archive_screen_bench --job unpack ARCHIVE KEY FOLDER
// One job, not stopped; prints its figures. With KAVREL_BENCH_SHOW_GAPS set, every gap between
// event-loop turns over 20 ms is shown as well.

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "ScreenBench.h"
#include "screens/Screens.h"
#include "screens/Seams.h"
#include "screens/unit10.h"
#include "screens/unit11.h"

namespace {

using kavrel::Form10;
using kavrel::Form11;
using namespace kavrel::bench;

struct ScreenRun : JobRun {
    double longestWaitMs = 0;
};

// Every job, on a screen or by kavrel-cli, starts with what the jobs before it wrote already on
// the disk, so that none of them pays for the writing back of another's output.
void writeBackEarlierJobs() { ::sync(); }

// Clicks a start button and measures the job that runs inside the click.
ScreenRun runJob(QAbstractButton* start) {
    writeBackEarlierJobs();
    JobTimer timer;
    // Another thread posts an event to the window every 2 ms, as the window system posts a
    // person's input; each records how long it waited to be handled.
    QObject receiver;
    std::atomic<bool> jobOver{false};
    std::atomic<qint64> longestWait{0};
    timer.start();
    std::thread poster([&] {
        while (!jobOver) {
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
    start->click();
    timer.stop();
    jobOver = true;
    poster.join();
    QCoreApplication::processEvents();  // the events posted last, before `receiver` goes

    // With KAVREL_BENCH_SHOW_GAPS set, every gap over 20 ms is shown with the CPU time the job
    // used in it: far less than the gap means the job waited (for the disk, or for a core).
    if (qEnvironmentVariableIsSet("KAVREL_BENCH_SHOW_GAPS")) timer.showGapsOver(20'000'000);
    return {timer.result(), double(longestWait) / 1e6};
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The program as it is at start-up, the archive encryption screen shown with its list and boxes
// filled: the files added one by one through "Добавить файл в архив", the archive's folder
// without its final separator.
void fillEncryptionScreen(const std::filesystem::path& files,
                          const std::filesystem::path& archive) {
    kavrel::destroyScreens();
    kavrel::createScreens();
    Form10->show();
    QCoreApplication::processEvents();
    for (const std::filesystem::path& file : filesIn(files)) {
        kavrel::seams().openFile = [file](QWidget*) { return std::optional<QString>(text(file)); };
        part<QToolButton>(Form10, "SpeedButton1")->click();
    }
    part<QLineEdit>(Form10, "Edit5")->setText(text(archive.parent_path()));
    part<QLineEdit>(Form10, "Edit2")->setText(text(archive.filename()));
}

// Packs on the screen; returns the run and the key text copied from the key display.
ScreenRun packOnScreen(const std::filesystem::path& files, const std::filesystem::path& archive,
                       QString& key) {
    fillEncryptionScreen(files, archive);
    const ScreenRun run = runJob(part<QPushButton>(Form10, "Button1"));
    if (part<QLineEdit>(Form10, "Edit1")->isHidden()) fail("the packing job failed");
    kavrel::seams().setClipboardText = [&key](const QString& copied) { key = copied; };
    part<QPushButton>(Form10, "Button5")->click();
    return run;
}

void fillDecryptionScreen(const std::filesystem::path& archive, const QString& key,
                          const std::filesystem::path& folder) {
    kavrel::destroyScreens();
    kavrel::createScreens();
    Form11->show();
    QCoreApplication::processEvents();
    part<QLineEdit>(Form11, "Edit2")->setText(text(archive));
    part<QLineEdit>(Form11, "Edit6")->setText(text(folder));
    part<QLineEdit>(Form11, "Edit3")->setText(key);
}

ScreenRun unpackOnScreen(const std::filesystem::path& archive, const QString& key,
                         const std::filesystem::path& folder) {
    fillDecryptionScreen(archive, key, folder);
    const ScreenRun run = runJob(part<QPushButton>(Form11, "Button3"));
    if (!part<QWidget>(Form11, "Image2")->isHidden()) fail("the unpacking job failed");
    return run;
}

void freshFolder(const std::filesystem::path& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

// Runs kavrel-cli; returns the text it printed.
QByteArray runCli(const QString& cli, const QStringList& arguments, const QByteArray& input,
                  Times& best) {
    writeBackEarlierJobs();
    return runTimed(cli, arguments, input, best);
}

// The Stop button is clicked once `output` holds `bytesBeforeClick` bytes; returns the
// milliseconds from that click to the end of the job, or -1 when the job ended first or did not
// fail.
double stoppedJob(QAbstractButton* start, QAbstractButton* stop,
                  const std::filesystem::path& output, std::uintmax_t bytesBeforeClick,
                  const std::function<bool()>& failed) {
    writeBackEarlierJobs();
    return stopLatencyMs(start, stop, output, bytesBeforeClick, failed);
}

std::uintmax_t share(const std::filesystem::path& files, const QString& fraction) {
    return std::uintmax_t(double(bytesIn(files)) * fraction.toDouble());
}

int stopMain(const QStringList& arguments) {
    double latency = -1;
    if (arguments.size() == 4 && arguments[0] == "pack") {
        const std::filesystem::path files = fsPath(arguments[1]), archive = fsPath(arguments[2]);
        std::filesystem::remove(archive);
        fillEncryptionScreen(files, archive);
        latency =
            stoppedJob(part<QPushButton>(Form10, "Button1"), part<QPushButton>(Form10, "BitBtn5"),
                       archive, share(files, arguments[3]),
                       [] { return !part<QWidget>(Form10, "Image2")->isHidden(); });
    } else if (arguments.size() == 5 && arguments[0] == "unpack") {
        const std::filesystem::path archive = fsPath(arguments[1]), folder = fsPath(arguments[3]);
        freshFolder(folder);
        fillDecryptionScreen(archive, arguments[2], folder);
        latency =
            stoppedJob(part<QPushButton>(Form11, "Button3"), part<QPushButton>(Form11, "BitBtn5"),
                       folder, share(archive, arguments[4]),
                       [] { return !part<QWidget>(Form11, "Image2")->isHidden(); });
    } else {
        fail("usage: --stop pack FILES ARCHIVE SHARE | --stop unpack ARCHIVE KEY FOLDER SHARE");
    }
    if (latency < 0) fail("the job was not stopped: it ended before the click, or did not fail");
    std::printf("%.1f\n", latency);
    return 0;
}

// The slowest Stop of three jobs, each in a program of its own, stopped once a quarter, half and
// three quarters of the bytes are out.
double slowestStop(const QStringList& arguments) {
    double slowest = 0;
    for (const char* fraction : {"0.25", "0.5", "0.75"}) {
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(),
                      QStringList{"--stop"} + arguments + QStringList{fraction});
        if (!program.waitForFinished(-1) || program.exitCode() != 0) fail("a stopped job failed");
        slowest = std::max(slowest, program.readAllStandardOutput().trimmed().toDouble());
    }
    return slowest;
}

// The figures of one kind of job.
struct Figures {
    Times screen;
    Times cli;
    double longestGapMs = 0;
    double longestWaitMs = 0;
    double overExistingGapMs = 0;
    double stopMs = 0;

    void add(const ScreenRun& run) {
        screen.keepBest(run.seconds, run.cpuSeconds);
        longestGapMs = std::max(longestGapMs, run.longestGapMs);
        longestWaitMs = std::max(longestWaitMs, run.longestWaitMs);
    }

    void print(const char* job) const {
        std::printf("%s_screen_seconds %.3f\n", job, screen.wall);
        std::printf("%s_cli_seconds %.3f\n", job, cli.wall);
        std::printf("%s_screen_cpu_seconds %.3f\n", job, screen.cpu);
        std::printf("%s_cli_cpu_seconds %.3f\n", job, cli.cpu);
        std::printf("%s_longest_event_gap_ms %.1f\n", job, longestGapMs);
        std::printf("%s_longest_event_wait_ms %.1f\n", job, longestWaitMs);
        std::printf("%s_over_existing_longest_event_gap_ms %.1f\n", job, overExistingGapMs);
        std::printf("%s_stop_ms %.1f\n", job, stopMs);
    }
};

// One job, not stopped, for a closer look (with KAVREL_BENCH_SHOW_GAPS set).
int jobMain(const QStringList& arguments) {
    ScreenRun run;
    if (arguments.size() == 3 && arguments[0] == "pack") {
        const std::filesystem::path archive = fsPath(arguments[2]);
        std::filesystem::remove(archive);
        QString key;
        run = packOnScreen(fsPath(arguments[1]), archive, key);
    } else if (arguments.size() == 4 && arguments[0] == "unpack") {
        const std::filesystem::path folder = fsPath(arguments[3]);
        freshFolder(folder);
        run = unpackOnScreen(fsPath(arguments[1]), arguments[2], folder);
    } else {
        fail("usage: --job pack FILES ARCHIVE | --job unpack ARCHIVE KEY FOLDER");
    }
    std::printf(
        "seconds %.3f\ncpu_seconds %.3f\nlongest_event_gap_ms %.1f\n"
        "longest_event_wait_ms %.1f\n",
        run.seconds, run.cpuSeconds, run.longestGapMs, run.longestWaitMs);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    const ScreenBenchApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!arguments.isEmpty() && arguments[0] == "--stop") return stopMain(arguments.mid(1));
    if (!arguments.isEmpty() && arguments[0] == "--job") return jobMain(arguments.mid(1));
    if (arguments.size() < 2) {
        std::fprintf(stderr,
                     "usage: kavrel_archive_screen_bench FILES_FOLDER WORK_FOLDER [RUNS]\n");
        return 2;
    }
    const std::filesystem::path files = fsPath(arguments[0]);
    const std::filesystem::path work = fsPath(arguments[1]);
    const int runs = arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 3;
    const QString cli = QStringLiteral(KAVREL_CLI);
    const std::filesystem::path screenArchive = work / "screen.kav", cliArchive = work / "cli.kav";
    const std::filesystem::path screenFolder = work / "screen-unpacked",
                                cliFolder = work / "cli-unpacked";

    QStringList packArguments{"pack", text(cliArchive)};
    for (const std::filesystem::path& file : filesIn(files)) packArguments << text(file);

    Figures pack, unpack;
    QString key;
    // Every other run the screen goes first, so that neither side always follows the other.
    QByteArray cliKey;
    const std::function<void()> cliPack = [&] {
        std::filesystem::remove(cliArchive);
        cliKey = runCli(cli, packArguments, {}, pack.cli);
    };
    const std::function<void()> screenPack = [&] {
        std::filesystem::remove(screenArchive);
        pack.add(packOnScreen(files, screenArchive, key));
    };
    const std::function<void()> cliUnpack = [&] {
        freshFolder(cliFolder);
        runCli(cli, {"unpack", text(cliArchive), text(cliFolder)}, cliKey, unpack.cli);
    };
    const std::function<void()> screenUnpack = [&] {
        freshFolder(screenFolder);
        unpack.add(unpackOnScreen(screenArchive, key, screenFolder));
    };
    for (int run = 0; run < runs; ++run) {
        const bool screenFirst = run % 2 == 1;
        for (const auto* job :
             screenFirst ? std::vector{&screenPack, &cliPack, &screenUnpack, &cliUnpack}
                         : std::vector{&cliPack, &screenPack, &cliUnpack, &screenUnpack}) {
            (*job)();
        }
    }
    for (const std::filesystem::path& file : filesIn(files)) {
        QFile original(text(file)), unpacked(text(screenFolder / file.filename()));
        if (!original.open(QIODevice::ReadOnly) || !unpacked.open(QIODevice::ReadOnly) ||
            original.readAll() != unpacked.readAll()) {
            fail("the unpacked files differ from the packed ones");
        }
    }

    // Again, over the archive and the files left by the last run.
    QString lastKey;
    pack.overExistingGapMs = packOnScreen(files, screenArchive, lastKey).longestGapMs;
    unpack.overExistingGapMs = unpackOnScreen(screenArchive, lastKey, screenFolder).longestGapMs;
    kavrel::destroyScreens();

    pack.stopMs = slowestStop({"pack", text(files), text(work / "stopped.kav")});
    unpack.stopMs =
        slowestStop({"unpack", text(screenArchive), lastKey, text(work / "stopped-unpacked")});

    for (const auto& path : {screenArchive, cliArchive, work / "stopped.kav"}) {
        std::filesystem::remove(path);
    }
    for (const auto& path : {screenFolder, cliFolder, work / "stopped-unpacked"}) {
        std::filesystem::remove_all(path);
    }

    pack.print("pack");
    unpack.print("unpack");
    return 0;
}
