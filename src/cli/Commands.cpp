#include "cli/Commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "cipher/FileJob.h"
#include "cipher/KeyLength.h"
#include "cipher/KeyText.h"
#include "cipher/SpeedTestRun.h"
#include "cli/Terminal.h"
#include "platform/CodePage.h"
#include "platform/File.h"

namespace kavrel::cli {
namespace {

// Runs a command; whatever goes wrong becomes one line on standard error and kExitFailed. A
// command that an interruption stopped ends the program as that signal would, once the job has
// settled its files.
int runCommand(const std::function<void()>& command) {
    reportLeftoversTo([](const std::filesystem::path& removed) {
        printOnStandardError("kavrel-cli: removed '" + printable(systemSpelling(removed)) +
                             "', which a job ended before it could clear it had left behind\n");
    });
    int status = kExitDone;
    try {
        command();
    } catch (const std::exception& error) {
        printOnStandardError(std::string("kavrel-cli: ") + error.what() + "\n");
        status = kExitFailed;
    }
    if (const int signal = interruptingSignal(); signal != 0 && status != kExitDone) {
        endByInterruption(signal);
    }
    return status;
}

void warn(const std::string& text) { printOnStandardError("kavrel-cli: warning: " + text + "\n"); }

// What is under an output's name once it was settled because its key text could not be printed.
std::string whatIsLeftWithoutKey(OutputLeft left, const std::string& output) {
    if (left != OutputLeft::partial) return whatIsLeft(left, output, false);
    return "'" + output + "' holds the encrypted bytes all the same";
}

// Whether the running command was asked to stop: the output then does not take its name.
bool stopAsked() { return interruptingSignal() != 0; }

// Prints a fresh key text alone on one line of standard output and makes sure that it got there
// (written, flushed, and on stable storage when standard output is a file) before anything is
// deleted: without it the output cannot be decrypted. When it cannot, `settle` settles the output
// (by the stop rule: it is not put in place over an earlier file) and says what is under its name.
void printKeyText(const std::string& key, const std::function<std::string()>& settle) {
    errno = 0;
    const bool printed = std::fwrite(key.data(), 1, key.size(), stdout) == key.size() &&
                         std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0 &&
                         flushDescriptor(1);
    if (printed) return;
    const int error = errno;
    std::clearerr(stdout);
    throw JobError("the key text could not be printed on standard output (" +
                   std::string(error != 0 ? std::strerror(error) : "write failed") +
                   "), and without it nothing can decrypt the output; " + settle() +
                   "; nothing was deleted");
}

// A key text that cannot be one Kavrel drew is refused before a job that deletes what it reads:
// the file it deciphers would be garbage, and the deleted one its only copy.
void refuseUndrawnKeyText(const std::string& key, const char* option) {
    if (const std::optional<std::string> why = whyNotADrawnKeyText(key)) {
        throw JobError("with " + std::string(option) +
                       ", the key text must be one Kavrel draws: Kavrel key texts consist of 0 "
                       "and 1, at least 2 of them, but the key text read " + *why +
                       "; nothing was opened or deleted");
    }
}

// The standard streams against the files of a job: a stream is a file like any other, and a job
// must neither replace nor delete the file its key text or messages go to, nor read its key
// text and its input from one stream.
class StandardStreams {
public:
    StandardStreams() {
        for (int fd = 0; fd < 3; ++fd) open_[fd] = identityOfDescriptor(fd, identity_[fd]);
    }

    // The key text is read from standard input: `input`, read too, must not be it.
    void refuseKeyAndInputTogether(const std::string& input, const char* what) const {
        if (names(0, input)) {
            throw JobError(std::string(what) + " '" + input +
                           "' is standard input, from which the key text is read too: they "
                           "cannot both come from it; nothing was opened");
        }
    }

    // `input` is read; with `deleted` it is deleted afterwards.
    void refuseDeleting(const std::string& input, const char* what) const {
        for (int fd : {1, 2}) {
            if (names(fd, input)) {
                throw JobError(std::string(what) + " '" + input + "' is standard " + kName[fd] +
                               ", which would be deleted; nothing was opened or deleted");
            }
        }
    }

    // `output` is written. A path that names a standard stream's descriptor (/dev/stdout) is
    // written through it, which is fine unless the key text is printed there too.
    void refuseReplacing(const std::string& output, bool printsKeyText) const {
        const std::optional<int> descriptor = descriptorNamedBy(systemPath(output));
        if (descriptor == 1 && printsKeyText) {
            throw JobError("'" + output +
                           "' is standard output, where the key text is printed: the key would "
                           "be mixed into the encrypted bytes; nothing was written");
        }
        if (descriptor) return;
        for (int fd : {1, 2}) {
            if (names(fd, output)) {
                throw JobError("'" + output + "' is standard " + kName[fd] +
                               ", which the job would replace; nothing was written");
            }
        }
    }

private:
    bool names(int fd, const std::string& path) const {
        FileIdentity identity;
        return open_[fd] && identityOf(systemPath(path), identity) && identity == identity_[fd];
    }

    static constexpr const char* kName[3] = {"input", "output", "error"};
    bool open_[3] = {};
    FileIdentity identity_[3];
};

}  // namespace

int encryptFile(const FileCommand& command) {
    return runCommand([&] {
        const StandardStreams streams;
        if (command.deleteSource) streams.refuseDeleting(command.source, "SOURCE");
        streams.refuseReplacing(command.output, true);
        // A key length outside 2 ... 1,048,576 is refused before any file is opened, an output
        // that cannot be written before a key is drawn.
        const std::int32_t keyLength = parseKeyLength(command.keyLength);
        checkKeyLength(keyLength);
        const InterruptGuard interruptions;
        FileJob job(systemPath(command.source), systemPath(command.output),
                    {.deleteSource = command.deleteSource, .keyText = std::nullopt});
        const std::string key = drawUsableKeyText(keyLength);
        {
            TerminalObserver observer("encrypting");
            job.run(KeyStream(key), observer);
        }
        // The output is complete: the key goes out before it takes its name, and even if closing
        // or deleting fails below.
        printKeyText(key, [&] { return whatIsLeftWithoutKey(job.abandon(), command.output); });
        job.finish(command.deleteSource, stopAsked);
    });
}

int decryptFile(const FileCommand& command) {
    return runCommand([&] {
        const StandardStreams streams;
        streams.refuseKeyAndInputTogether(command.source, "SOURCE");
        if (command.deleteSource) streams.refuseDeleting(command.source, "SOURCE");
        streams.refuseReplacing(command.output, false);
        // An output the user may not write is refused before the key is asked for.
        checkOutputPath(systemPath(command.output), {});
        const std::string key = readKeyText();
        if (command.deleteSource) refuseUndrawnKeyText(key, "--delete-source");
        const InterruptGuard interruptions;
        FileJob job(systemPath(command.source), systemPath(command.output),
                    {.deleteSource = command.deleteSource, .keyText = key});
        {
            TerminalObserver observer("decrypting");
            job.run(KeyStream(key), observer);
        }
        job.finish(command.deleteSource, stopAsked);
    });
}

int packArchive(const PackCommand& command) {
    return runCommand([&] {
        const StandardStreams streams;
        if (command.deleteSources) {
            for (const std::string& file : command.files) streams.refuseDeleting(file, "FILE");
        }
        streams.refuseReplacing(command.archive, true);
        std::vector<ArchiveEntry> entries;
        for (const std::string& file : command.files) {
            entries.push_back({systemSpelling(systemPath(file).filename()), systemPath(file)});
        }
        const InterruptGuard interruptions;
        ArchiveWriter writer(entries, systemPath(command.archive),
                             parseKeyLength(command.keyLength), command.deleteSources);
        {
            TerminalObserver observer("packing");
            writer.run(observer, [&](std::size_t index) {
                observer.restart("packing " + writer.entries()[index].name);
            });
        }
        // The archive is complete: the key goes out before it takes its name, and even if
        // closing or deleting fails below.
        printKeyText(writer.keyText(),
                     [&] { return whatIsLeftWithoutKey(writer.abandon(), command.archive); });
        writer.finish(command.deleteSources, stopAsked);
    });
}

int unpackArchive(const UnpackCommand& command) {
    return runCommand([&] {
        const StandardStreams streams;
        streams.refuseKeyAndInputTogether(command.archive, "ARCHIVE");
        if (command.deleteArchive) streams.refuseDeleting(command.archive, "ARCHIVE");
        const std::string key = readKeyText();
        if (command.deleteArchive) refuseUndrawnKeyText(key, "--delete-archive");
        const InterruptGuard interruptions;
        ArchiveReader reader(systemPath(command.archive));
        {
            TerminalObserver observer("unpacking");
            reader.readNames(KeyStream(key), observer);
            for (const std::string& name : reader.names()) {
                streams.refuseReplacing(
                    systemSpelling(systemPath(command.folder) / systemPath(name)), false);
            }
            reader.extract(systemPath(command.folder), observer, stopAsked,
                           command.deleteArchive);
        }
        for (const ArchiveReader::FoldedNames& folded : reader.foldedNames()) {
            warn(ArchiveReader::foldedText(folded));
        }
        if (reader.repeatedName()) {
            warn("the archive holds the name '" + printable(*reader.repeatedName()) +
                 "' twice; the folder holds only the later file of that name");
        }
        if (reader.hasTrailingBytes()) {
            warn("bytes follow the last file of the archive (another archive appended to it?); "
                 "unpacking did not read them");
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
