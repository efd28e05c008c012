#include "cli/Commands.h"

#include <cstdio>
#include <exception>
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

int reportFailure(const std::exception& error) {
    std::fprintf(stderr, "kavrel-cli: %s\n", error.what());
    return kExitFailed;
}

}  // namespace

int encryptFile(const FileCommand& command) {
    try {
        const std::int32_t keyLength = parseKeyLength(command.keyLength);
        checkKeyLength(keyLength);
        const std::string key = drawUsableKeyText(keyLength);
        FileJob job(command.source, command.output);
        {
            TerminalObserver observer("encrypting");
            job.run(KeyStream(key), observer);
        }
        // The output is complete: the key goes out even if closing or deleting fails below.
        std::cout << key << '\n' << std::flush;
        job.finish(command.deleteSource);
        return kExitDone;
    } catch (const std::exception& error) {
        return reportFailure(error);
    }
}

int decryptFile(const FileCommand& command) {
    try {
        const std::string key = readKeyText();
        FileJob job(command.source, command.output);
        {
            TerminalObserver observer("decrypting");
            job.run(KeyStream(key), observer);
        }
        job.finish(command.deleteSource);
        return kExitDone;
    } catch (const std::exception& error) {
        return reportFailure(error);
    }
}

int packArchive(const PackCommand& command) {
    try {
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
        return kExitDone;
    } catch (const std::exception& error) {
        return reportFailure(error);
    }
}

int unpackArchive(const UnpackCommand& command) {
    try {
        const std::string key = readKeyText();
        ArchiveReader reader(command.archive);
        {
            TerminalObserver observer("unpacking");
            reader.readNames(KeyStream(key), observer);
            reader.extract(command.folder, observer);
        }
        reader.finish(command.deleteArchive);
        return kExitDone;
    } catch (const std::exception& error) {
        return reportFailure(error);
    }
}

int speedTest() {
    try {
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
        return kExitDone;
    } catch (const std::exception& error) {
        return reportFailure(error);
    }
}

}  // namespace kavrel::cli
