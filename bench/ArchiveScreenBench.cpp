// kavrel_archive_screen_bench FILES_FOLDER WORK_FOLDER [ROUNDS]
//
// Packs every file of FILES_FOLDER through the archive encryption screen and unpacks an archive
// of them through the archive decryption screen, driven as a person drives them (the files added
// through the add button, the boxes filled, the start button clicked, the key copied from the key
// display), on the offscreen platform unless another is chosen, beside `kavrel-cli pack` and
// `kavrel-cli unpack` of the same files. ROUNDS rounds (default 5), each of eight runs, the
// screen's and kavrel-cli's of each of: pack into a new archive; pack over an archive already
// there; unpack into an empty folder; unpack over the 100 files already there. Every run has
// outputs of its own (those it replaces are made before the first round) and every unpack reads
// the same archive, packed by kavrel-cli before the first round, so that the runs need no
// particular order: the order of the eight rotates by one place each round. Every run starts as
// RunConditions.h says: its inputs read into the page cache again, everything written before on
// the disk (and a second later), then memory levelled by a scratch file as large as FILES_FOLDER,
// written and deleted in WORK_FOLDER.
// Of each screen run:
//   - the whole job's wall-clock and CPU time (user + system);
//   - every gap between two turns of the event loop (a 1 ms timer records each turn), of which
//     the longest per run, how the window's thread spent it (running, waiting for a core,
//     blocked), and the 99th percentile and the longest over all runs; the longest wait of an
//     event posted from another thread every 2 ms, as the window system posts a person's input;
//   - the longest gap in which the job moved from one file to the next (a pack opening its next
//     source, an unpack creating its next file, as inotify tells), and the longest in which it
//     did not;
//   - how far the program's resident memory rose during the job;
// of each kavrel-cli run its wall-clock and CPU time. Each round ends with the yardsticks of the
// gaps: the event loop kept as busy as a job keeps it, with no job (see measureBusyLoop()), as
// long as that round's pack on the screen into a new archive; as long as the pack over an archive,
// while another thread deletes kavrel-cli's 1 GiB archive; as long as the unpack over files, while
// another thread deletes kavrel-cli's 100 unpacked files. Then Stop: a click on " Стоп" arrives
// from another thread once a quarter, half and three quarters of the bytes are out; the figure is
// the time from its arrival to the end of the job. Stop stays pressed for the rest of a program's
// run, so every stopped job runs in a program of its own (this one, started with --stop).
// Prints one "name value..." line per figure, one value per run in the order they ran.
//
// kavrel_archive_screen_bench --stop pack FILES_FOLDER ARCHIVE SHARE
// kavrel_archive_screen_bench --stop unpack ARCHIVE KEY FOLDER SHARE
// One job, stopped once SHARE (0 ... 1) of its bytes are written; prints the milliseconds from
// the click to the job's end.
//
// kavrel_archive_screen_bench --job pack FILES_FOLDER ARCHIVE [over]
// kavrel_archive_screen_bench --job unpack ARCHIVE KEY FOLDER [over]
// One job, not stopped, into a new archive or an empty folder, or with "over" over what is there
// already; prints its figures (and the key text of a pack). With KAVREL_BENCH_SHOW_GAPS set,
// every gap between event-loop turns over 20 ms is shown as well.

#include <sys/inotify.h>

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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
                       QString& key, FileEvents* sourceOpens) {
    fillEncryptionScreen(files, archive);
    const ScreenRun run = measureClick(part<QPushButton>(Form10, "Button1"), sourceOpens);
    if (part<QLineEdit>(Form10, "Edit1")->isHidden()) fail("the packing job failed");
    kavrel::seams().setClipboardData = [&key](std::unique_ptr<QMimeData> copied) {
        key = copied->text();
    };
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
                         const std::filesystem::path& folder, FileEvents* creates) {
    fillDecryptionScreen(archive, key, folder);
    const ScreenRun run = measureClick(part<QPushButton>(Form11, "Button3"), creates);
    if (!part<QWidget>(Form11, "Image2")->isHidden()) fail("the unpacking job failed");
    return run;
}

// Empties a folder, creating it if need be; the folder itself stays, and so does a watch on it.
void emptyFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::filesystem::remove_all(entry.path());
    }
}

void expectBytes(const std::filesystem::path& path, std::uintmax_t bytes) {
    if (bytesIn(path) < bytes)
        fail(QStringLiteral("%1 is not there as it should be").arg(text(path)));
}

std::uintmax_t share(const std::filesystem::path& files, const QString& fraction) {
    return std::uintmax_t(double(bytesIn(files)) * fraction.toDouble());
}

// The conditions of every run: INPUT (the files packed, or the archive unpacked) read through
// again, memory levelled for outputs as large as it, by a scratch file beside OUTPUT.
void levelFor(const std::filesystem::path& input, const std::filesystem::path& output) {
    setRunConditions({.inputs = {input},
                      .scratch = output.parent_path() / "level-scratch",
                      .levelBytes = bytesIn(input)});
}

int stopMain(const QStringList& arguments) {
    double latency = -1;
    if (arguments.size() == 4 && arguments[0] == "pack") {
        const std::filesystem::path files = fsPath(arguments[1]), archive = fsPath(arguments[2]);
        std::filesystem::remove(archive);
        levelFor(files, archive);
        fillEncryptionScreen(files, archive);
        latency =
            stopLatencyMs(part<QPushButton>(Form10, "Button1"),
                          part<QPushButton>(Form10, "BitBtn5"), archive, share(files, arguments[3]),
                          [] { return !part<QWidget>(Form10, "Image2")->isHidden(); });
    } else if (arguments.size() == 5 && arguments[0] == "unpack") {
        const std::filesystem::path archive = fsPath(arguments[1]), folder = fsPath(arguments[3]);
        emptyFolder(folder);
        levelFor(archive, folder);
        fillDecryptionScreen(archive, arguments[2], folder);
        latency = stopLatencyMs(part<QPushButton>(Form11, "Button3"),
                                part<QPushButton>(Form11, "BitBtn5"), folder,
                                share(archive, arguments[4]),
                                [] { return !part<QWidget>(Form11, "Image2")->isHidden(); });
    } else {
        fail("usage: --stop pack FILES ARCHIVE SHARE | --stop unpack ARCHIVE KEY FOLDER SHARE");
    }
    if (latency < 0) fail("the job was not stopped: it ended before the click, or did not fail");
    std::printf("%.1f\n", latency);
    return 0;
}

// Three jobs, each in a program of its own, stopped once a quarter, half and three quarters of
// the bytes are out: the milliseconds from each click to the job's end.
Series stopLatencies(const QStringList& arguments) {
    Series latencies;
    for (const char* fraction : {"0.25", "0.5", "0.75"}) {
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(),
                      QStringList{"--stop"} + arguments + QStringList{fraction});
        if (!program.waitForFinished(-1) || program.exitCode() != 0) fail("a stopped job failed");
        latencies.push_back(program.readAllStandardOutput().trimmed().toDouble());
    }
    return latencies;
}

// One job, not stopped, for a closer look (with KAVREL_BENCH_SHOW_GAPS set, or under strace).
int jobMain(const QStringList& arguments) {
    const bool over = !arguments.isEmpty() && arguments.last() == "over";
    const qsizetype count = arguments.size() - (over ? 1 : 0);
    ScreenRun run;
    if (count == 3 && arguments[0] == "pack") {
        const std::filesystem::path files = fsPath(arguments[1]), archive = fsPath(arguments[2]);
        if (!over) std::filesystem::remove(archive);
        levelFor(files, archive);
        QString key;
        FileEvents sourceOpens(files, IN_OPEN);
        run = packOnScreen(files, archive, key, &sourceOpens);
        std::printf("key %s\n", qPrintable(key));
    } else if (count == 4 && arguments[0] == "unpack") {
        const std::filesystem::path folder = fsPath(arguments[3]);
        if (!over) emptyFolder(folder);
        levelFor(fsPath(arguments[1]), folder);
        FileEvents creates(folder, IN_CREATE);
        run = unpackOnScreen(fsPath(arguments[1]), arguments[2], folder, &creates);
    } else {
        fail("usage: --job pack FILES ARCHIVE [over] | --job unpack ARCHIVE KEY FOLDER [over]");
    }
    std::printf(
        "seconds %.3f\ncpu_seconds %.3f\nlongest_event_gap_ms %.1f\nlongest_event_wait_ms %.1f\n"
        "longest_gap_at_a_file_boundary_ms %.1f\nlongest_gap_elsewhere_ms %.1f\n"
        "peak_memory_growth_mib %.1f\n",
        run.seconds, run.cpuSeconds, run.longestGapMs, run.longestWaitMs, run.boundaryGapMs,
        run.otherGapMs, run.peakGrowthMiB);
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
                     "usage: kavrel_archive_screen_bench FILES_FOLDER WORK_FOLDER [ROUNDS]\n");
        return 2;
    }
    const std::filesystem::path files = std::filesystem::absolute(fsPath(arguments[0]));
    const std::filesystem::path work = std::filesystem::absolute(fsPath(arguments[1]));
    const int rounds = arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 5;
    const QString cli = QStringLiteral(KAVREL_CLI);
    // Each run has outputs of its own: those of the runs into a new archive or an empty folder are
    // deleted before them, those of the runs over outputs already there are made before the first
    // round. Every unpack reads the same archive, packed before the first round.
    const std::filesystem::path archive = work / "unpacked-by-all.kav";
    const std::filesystem::path screenArchive = work / "screen.kav", cliArchive = work / "cli.kav",
                                screenOverArchive = work / "screen-over.kav",
                                cliOverArchive = work / "cli-over.kav";
    const std::filesystem::path screenFolder = work / "screen-unpacked",
                                cliFolder = work / "cli-unpacked",
                                screenOverFolder = work / "screen-over-unpacked",
                                cliOverFolder = work / "cli-over-unpacked";
    const std::uintmax_t bytes = bytesIn(files);

    const auto packArguments = [&](const std::filesystem::path& to) {
        QStringList packing{"pack", text(to)};
        for (const std::filesystem::path& file : filesIn(files)) packing << text(file);
        return packing;
    };
    const auto unpackArguments = [&](const std::filesystem::path& into) {
        return QStringList{"unpack", text(archive), text(into)};
    };
    ProgramSeries untimed;
    const QByteArray key = runTimed(cli, packArguments(archive), {}, untimed).trimmed();
    for (const auto& path : {screenOverArchive, cliOverArchive}) {
        std::filesystem::copy_file(archive, path,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    for (const auto& folder : {screenFolder, cliFolder, screenOverFolder, cliOverFolder}) {
        emptyFolder(folder);
    }
    for (const auto& folder : {screenOverFolder, cliOverFolder}) {
        runTimed(cli, unpackArguments(folder), key + '\n', untimed);
    }

    setRunConditions(
        {.inputs = {files, archive}, .scratch = work / "level-scratch", .levelBytes = bytes});
    FileEvents sourceOpens(files, IN_OPEN);
    FileEvents creates(screenFolder, IN_CREATE);
    FileEvents overCreates(screenOverFolder, IN_CREATE);
    ScreenSeries packNew, packExisting, unpackNew, unpackExisting, busyLoop, busyLoopDeletingFile,
        busyLoopDeletingFiles;
    ProgramSeries cliPackNew, cliPackExisting, cliUnpackNew, cliUnpackExisting;
    QString screenKey;
    const QString shownKey = QString::fromLatin1(key);
    runRounds(
        rounds,
        {[&] {
             std::filesystem::remove(screenArchive);
             packNew.add(packOnScreen(files, screenArchive, screenKey, &sourceOpens));
         },
         [&] {
             std::filesystem::remove(cliArchive);
             runTimed(cli, packArguments(cliArchive), {}, cliPackNew);
         },
         [&] {
             expectBytes(screenOverArchive, bytes);
             packExisting.add(packOnScreen(files, screenOverArchive, screenKey, &sourceOpens));
         },
         [&] {
             expectBytes(cliOverArchive, bytes);
             runTimed(cli, packArguments(cliOverArchive), {}, cliPackExisting);
         },
         [&] {
             emptyFolder(screenFolder);
             unpackNew.add(unpackOnScreen(archive, shownKey, screenFolder, &creates));
         },
         [&] {
             emptyFolder(cliFolder);
             runTimed(cli, unpackArguments(cliFolder), key + '\n', cliUnpackNew);
         },
         [&] {
             expectBytes(screenOverFolder, bytes);
             unpackExisting.add(unpackOnScreen(archive, shownKey, screenOverFolder, &overCreates));
         },
         [&] {
             expectBytes(cliOverFolder, bytes);
             runTimed(cli, unpackArguments(cliOverFolder), key + '\n', cliUnpackExisting);
         }},
        {[&] { busyLoop.add(measureBusyLoop(packNew.seconds.back())); },
         [&] {
             expectBytes(cliArchive, bytes);
             busyLoopDeletingFile.add(measureBusyLoop(
                 packExisting.seconds.back(), [&] { std::filesystem::remove(cliArchive); }));
         },
         [&] {
             expectBytes(cliFolder, bytes);
             busyLoopDeletingFiles.add(
                 measureBusyLoop(unpackExisting.seconds.back(), [&] { emptyFolder(cliFolder); }));
         }});
    for (const auto& folder : {screenFolder, screenOverFolder}) {
        for (const std::filesystem::path& file : filesIn(files)) {
            QFile original(text(file)), unpacked(text(folder / file.filename()));
            if (!original.open(QIODevice::ReadOnly) || !unpacked.open(QIODevice::ReadOnly) ||
                original.readAll() != unpacked.readAll()) {
                fail("the unpacked files differ from the packed ones");
            }
        }
    }
    kavrel::destroyScreens();

    const Series packStop = stopLatencies({"pack", text(files), text(work / "stopped.kav")});
    const Series unpackStop =
        stopLatencies({"unpack", text(archive), shownKey, text(work / "stopped-unpacked")});

    for (const auto& path : {archive, screenArchive, cliArchive, screenOverArchive, cliOverArchive,
                             work / "stopped.kav"}) {
        std::filesystem::remove(path);
    }
    for (const auto& path :
         {screenFolder, cliFolder, screenOverFolder, cliOverFolder, work / "stopped-unpacked"}) {
        std::filesystem::remove_all(path);
    }

    packNew.print("pack_new");
    cliPackNew.print("pack_new");
    packExisting.print("pack_existing");
    cliPackExisting.print("pack_existing");
    unpackNew.print("unpack_new");
    cliUnpackNew.print("unpack_new");
    unpackExisting.print("unpack_existing");
    cliUnpackExisting.print("unpack_existing");
    printSeries("pack_stop_ms", packStop, 1);
    printSeries("unpack_stop_ms", unpackStop, 1);
    busyLoop.print("busy_loop");
    busyLoopDeletingFile.print("busy_loop_deleting_file");
    busyLoopDeletingFiles.print("busy_loop_deleting_files");
    return 0;
}
