#include "cli/Commands.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "cipher/FileJob.h"
#include "cipher/KeyLength.h"
#include "cipher/KeyText.h"
#include "cipher/SpeedTest.h"
#include "cli/Terminal.h"

namespace kavrel::cli {
namespace {

// Runs a command; whatever goes wrong becomes one line on standard error and kExitFailed.
int runCommand(const std::function<void()>& command) {
    try {
        command();
        return kExitDone;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kavrel-cli: %s\n", error.what());
        return kExitFailed;
    }
}

}  // namespace

int encryptFile(const FileCommand& command) {
    return runCommand([&] {
        // Drawing refuses a key length outside 2 ... 1,048,576 before any file is opened.
        const std::string key = drawUsableKeyText(parseKeyLength(command.keyLength));
        FileJob job(command.source, command.output);
        {
            TerminalObserver observer("encrypting");
            job.run(KeyStream(key), observer);
        }
        // The output is complete: the key goes out even if closing or deleting fails below.
        std::cout << key << '\n' << std::flush;
        job.finish(command.deleteSource);
    });
}

int decryptFile(const FileCommand& command) {
    return runCommand([&] {
        const std::string key = readKeyText();
        FileJob job(command.source, command.output);
        {
            TerminalObserver observer("decrypting");
            job.run(KeyStream(key), observer);
        }
        job.finish(command.deleteSource);
    });
}

int packArchive(const PackCommand& command) {
    return runCommand([&] {
        std::vector<ArchiveEntry> entries;
        for (const std::string& file : command.files) {
            entries.push_back({std::filesystem::path(file).filename().string(), file});
        }
        ArchiveWriter writer(entries, command.archive, parseKeyLength(command.keyLength));
        {
            TerminalObserver observer("packing");
            writer.run(observer, [&](std::size_t index) {
                observer.restart("packing " + writer.entries()[index].name);
            });
        }
        // The archive is complete: the key goes out even if closing or deleting fails below.
        std::cout << writer.keyText() << '\n' << std::flush;
        writer.finish(command.deleteSources);
    });
}

int unpackArchive(const UnpackCommand& command) {
    return runCommand([&] {
        const std::string key = readKeyText();
        ArchiveReader reader(command.archive);
        {
            TerminalObserver observer("unpacking");
            reader.readNames(KeyStream(key), observer);
            reader.extract(command.folder, observer);
        }
        reader.finish(command.deleteArchive);
    });
}

int speedTest() {
    return runCommand([&] {
        SpeedTestRun run(kSpeedTestFileName, kSpeedTestWorkFileName);
        {
            TerminalObserver observer("testing");
            run.run(observer);
        }
        run.closeFiles();
        const double seconds = secondsPerMegabyte(run.elapsedMilliseconds());
        const double rate = megabytesPerSecond(run.elapsedMilliseconds());
        run.eraseWorkFile();
        std::cout << formatFigure(seconds, ".") << " s per MB\n"
                  << formatFigure(rate, ".") << " MB/s\n";
    });
}

}  // namespace kavrel::cli
