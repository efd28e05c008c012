#include "cli/Commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "cipher/FileJob.h"
#include "cipher/KeyLength.h"
#include "cipher/KeyText.h"
#include "cipher/SpeedTestRun.h"
#include "cli/Terminal.h"
#include "platform/CodePage.h"

namespace kavrel::cli {
namespace {

// Runs a command; whatever goes wrong becomes one line on standard error and kExitFailed.
int runCommand(const std::function<void()>& command) {
    try {
        command();
        return kExitDone;
    } catch (const std::exception& error) {
        printOnStandardError(std::string("kavrel-cli: ") + error.what() + "\n");
        return kExitFailed;
    }
}

// Prints a fresh key text alone on one line of standard output and makes sure that it got there
// (written and flushed) before anything is deleted: without it the output cannot be decrypted.
void printKeyText(const std::string& key, const std::string& output) {
    errno = 0;
    const bool printed = std::fwrite(key.data(), 1, key.size(), stdout) == key.size() &&
                         std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
    if (printed) return;
    const int error = errno;
    std::clearerr(stdout);
    throw JobError("'" + output +
                   "' was written, but its key text could not be printed on standard output (" +
                   (error != 0 ? std::strerror(error) : "write failed") +
                   "), and without it nothing can decrypt it; nothing was deleted");
}

}  // namespace

int encryptFile(const FileCommand& command) {
    return runCommand([&] {
        // Drawing refuses a key length outside 2 ... 1,048,576 before any file is opened.
        const std::string key = drawUsableKeyText(parseKeyLength(command.keyLength));
        FileJob job(systemPath(command.source), systemPath(command.output),
                    {.deleteSource = command.deleteSource, .keyText = std::nullopt});
        {
            TerminalObserver observer("encrypting");
            job.run(KeyStream(key), observer);
        }
        // The output is complete: the key goes out even if closing or deleting fails below.
        printKeyText(key, command.output);
        job.finish(command.deleteSource);
    });
}

int decryptFile(const FileCommand& command) {
    return runCommand([&] {
        const std::string key = readKeyText();
        FileJob job(systemPath(command.source), systemPath(command.output),
                    {.deleteSource = command.deleteSource, .keyText = key});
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
            entries.push_back({systemSpelling(systemPath(file).filename()), systemPath(file)});
        }
        ArchiveWriter writer(entries, systemPath(command.archive),
                             parseKeyLength(command.keyLength), command.deleteSources);
        {
            TerminalObserver observer("packing");
            writer.run(observer, [&](std::size_t index) {
                observer.restart("packing " + writer.entries()[index].name);
            });
        }
        // The archive is complete: the key goes out even if closing or deleting fails below.
        printKeyText(writer.keyText(), command.archive);
        writer.finish(command.deleteSources);
    });
}

int unpackArchive(const UnpackCommand& command) {
    return runCommand([&] {
        const std::string key = readKeyText();
        ArchiveReader reader(systemPath(command.archive));
        {
            TerminalObserver observer("unpacking");
            reader.readNames(KeyStream(key), observer);
            reader.extract(systemPath(command.folder), observer);
        }
        reader.finish(command.deleteArchive);
    });
}

int speedTest() {
    return runCommand([&] {
        SpeedTestRun run(SpeedTestPlaces::ofThisProgram());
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
