#include "cli/Commands.h"

#include <cstdio>
#include <exception>
#include <iostream>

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
