#include "cli/Commands.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <iostream>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "cipher/FileJob.h"
#include "cipher/KeyLength.h"
#include "cipher/KeyText.h"
#include "cipher/SpeedTestRun.h"
#include "cli/Terminal.h"
#include "platform/CodePage.h"
#include "platform/ProcessedFiles.h"
#include "platform/Quoted.h"
#include "platform/SaveFile.h"

namespace kavrel::cli {
namespace {

// A combination of arguments that cannot work, whatever the files: a usage mistake.
class UsageMistake : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A time of day as the user's clock shows it: "2026-12-18 14:05".
std::string localTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &seconds) != 0) return "at an unknown time";
#else
    if (localtime_r(&seconds, &local) == nullptr) return "at an unknown time";
#endif
    char text[32];
    return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) > 0 ? text : "?";
}

// Runs a command; whatever goes wrong becomes one line on standard error and kExitFailed
// (kExitUsage for a usage mistake). A command that an interruption stopped ends the program as
// that signal would, once the job has settled its files.
int runCommand(const std::function<void()>& command) {
    reportLeftoversTo([](const Leftover& leftover) {
        printOnStandardError("kavrel-cli: warning: " + quoteName(leftover.path) + " (" +
                             std::to_string(leftover.size) + " bytes, last written " +
                             localTime(leftover.modified) +
                             ") looks like what a Kavrel job left when it was ended before it "
                             "could remove it: an unfinished output, or a file it was deleting; "
                             "it was not touched\n");
    });
    int status = kExitDone;
    try {
        command();
    } catch (const UsageMistake& mistake) {
        printOnStandardError(std::string("kavrel-cli: ") + mistake.what() + "\n");
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        // Met before a job had an output (a job that had one says what is left under its name).
        printOnStandardError("kavrel-cli: there is not enough memory to run the job\n");
        status = kExitFailed;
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
    return quoteName(output) + " holds the encrypted bytes all the same";
}

// Whether the running command was asked to stop: the output then does not take its name.
bool stopAsked() { return interruptingSignal() != 0; }

bool isStandardStream(const std::string& name) { return name == kStandardStream; }

bool keyFromStandardInput(const std::string& keyFile) {
    return keyFile.empty() || isStandardStream(keyFile);
}

// The name a progress line shows for a path as given: its last part.
std::string shownName(const std::string& path) {
    if (isStandardStream(path)) return "standard input";
#ifdef _WIN32
    const std::size_t folderEnd = path.find_last_of("/\\");
#else
    const std::size_t folderEnd = path.find_last_of('/');
#endif
    return folderEnd == std::string::npos ? path : path.substr(folderEnd + 1);
}

// The rules that the command line alone decides.
void refuseOutputWithTheKeyText(const std::string& output, const char* what) {
    if (!isStandardStream(output)) return;
    throw UsageMistake(std::string(what) +
                       " '-' would be standard output, where the key text is printed: the key "
                       "would be mixed into the encrypted bytes; name a file (a file named '-' "
                       "is './-')");
}

void refuseDeletingStandardInput(const std::string& input, const char* what, const char* option) {
    if (!isStandardStream(input)) return;
    throw UsageMistake(std::string(option) + " cannot delete standard input (" + what + " '-')");
}

// Cipher text is not typed: standard input at a terminal is refused as an encrypted SOURCE or an
// ARCHIVE, as gzip and tar refuse to read compressed data from a terminal.
void refuseCipherTextFromATerminal(const std::string& input, const char* what) {
    if (!isStandardStream(input) || standardInputKind() != StreamKind::terminal) return;
    throw JobError(std::string(what) +
                   " '-' is standard input, which is a terminal: encrypted bytes are read from a "
                   "file or a pipe; nothing was opened");
}

void refuseInputWithTheKeyText(const std::string& input, const char* what,
                               const std::string& keyFile) {
    if (!isStandardStream(input) || !keyFromStandardInput(keyFile)) return;
    throw UsageMistake(std::string(what) +
                       " '-' is standard input, from which the key text is read too: give the "
                       "key text with --key-file FILE");
}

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

// With a delete option, the key text must go where it can be kept: a terminal, a file, or a
// pipe whose reader keeps it (`key=$(kavrel-cli encrypt ...)`). A device such as /dev/null keeps
// nothing: the file would be deleted and its key lost.
void refuseLosingTheKeyText(const char* option) {
    const StreamKind kind = standardOutputKind();
    if (kind == StreamKind::terminal || kind == StreamKind::file || kind == StreamKind::pipe) {
        return;
    }
    throw JobError(std::string("with ") + option +
                   ", the key text must go where it can be kept (a terminal, a file or a pipe), "
                   "but standard output is " +
                   (kind == StreamKind::closed ? "closed"
                                               : "the null device or another device, which keeps "
                                                 "nothing") +
                   ": the key would be lost with the file; nothing was read or deleted");
}

// A key text that cannot be one Kavrel drew is refused before a job that deletes what it reads:
// the file it deciphers would be garbage, and the deleted one its only copy.
void refuseUndrawnKeyText(const std::string& key, const char* option) {
    if (const std::optional<std::string> why = whyNotADrawnKeyText(key)) {
        throw JobError("with " + std::string(option) +
                       ", the key text must be one Kavrel draws: Kavrel key texts consist of 0 "
                       "and 1, at least 2 of them, but the key text read " +
                       *why + "; nothing was opened or deleted");
    }
}

// The key text from standard input (asked for on a terminal), or from the first line of a file.
std::string readKey(const std::string& keyFile) {
    if (keyFromStandardInput(keyFile)) return readKeyText();
    File file = File::openForReading(systemPath(keyFile));
    return readKeyLine(
        [&file](char* buffer, std::size_t size) {
            return file.read(std::span(reinterpret_cast<std::uint8_t*>(buffer), size));
        },
        "in " + quoteName(keyFile));
}

// The standard streams against the files of a job: a stream is a file like any other, and a job
// must neither replace nor delete the file its key text or messages go to, nor read its key
// text and its input from one stream.
class StandardStreams {
public:
    StandardStreams() {
        for (int fd = 0; fd < 3; ++fd) open_[fd] = identityOfDescriptor(fd, identity_[fd]);
    }

    // `input` is read; the key text is read from `keyFile` (standard input when it is empty or
    // "-"): they must not both be standard input.
    void refuseKeyAndInputTogether(const std::string& input, const char* what,
                                   const std::string& keyFile) const {
        const bool keyFromInput = keyFromStandardInput(keyFile) || names(0, keyFile);
        if (keyFromInput && names(0, input)) {
            throw JobError(std::string(what) + " " + quoteName(input) +
                           " is standard input, from which the key text is read too: they "
                           "cannot both come from it; nothing was opened");
        }
    }

    // `input` is read; with `deleted` it is deleted afterwards.
    void refuseDeleting(const std::string& input, const char* what) const {
        for (int fd : {1, 2}) {
            if (names(fd, input)) {
                throw JobError(std::string(what) + " " + quoteName(input) + " is standard " +
                               kName[fd] +
                               ", which would be deleted; nothing was opened or deleted");
            }
        }
    }

    // `output` is written. A path that names a standard stream's descriptor (/dev/stdout) is
    // written through it, which is fine unless the key text is printed there too.
    void refuseReplacing(const std::string& output, bool printsKeyText) const {
        const std::optional<int> descriptor = descriptorNamedBy(systemPath(output));
        if (descriptor == 1 && printsKeyText) {
            throw JobError(quoteName(output) +
                           " is standard output, where the key text is printed: the key would "
                           "be mixed into the encrypted bytes; nothing was written");
        }
        if (descriptor) return;
        for (int fd : {1, 2}) {
            if (names(fd, output)) {
                throw JobError(quoteName(output) + " is standard " + kName[fd] +
                               ", which the job would replace; nothing was written");
            }
        }
    }

    // The job writes standard output ("-") while it reads `input`: they must not be one file.
    // With a delete option, what standard output passes on must be kept: a regular file only.
    void refuseWritingOutput(const std::string& input, const char* option) const {
        if (!isStandardStream(input) && names(1, input)) {
            throw JobError("SOURCE " + quoteName(input) +
                           " is standard output, which the job would write while it reads it; "
                           "nothing was written");
        }
        if (option == nullptr) return;
        const StreamKind kind = standardOutputKind();
        if (kind == StreamKind::file) return;
        const char* what = kind == StreamKind::terminal ? "a terminal"
                           : kind == StreamKind::pipe   ? "a pipe"
                           : kind == StreamKind::closed ? "closed"
                                                        : "a device";
        throw JobError(std::string("with ") + option +
                       ", the output must be a regular file that keeps what is written, but "
                       "standard output ('-') is " +
                       what + "; nothing was opened or deleted");
    }

    // Standard input ("-") is read while `output` is written: they must not be one file.
    std::function<void(const FileIdentity&)> refuseInputAsOutput() const {
        return [open = open_[0], identity = identity_[0]](const FileIdentity& existing) {
            if (open && existing == identity) {
                throw JobError(
                    "the output is the same file as standard input, which the job "
                    "reads");
            }
        };
    }

private:
    bool names(int fd, const std::string& path) const {
        if (path.empty() || isStandardStream(path)) return fd == 0 && isStandardStream(path);
        FileIdentity identity;
        return open_[fd] && identityOf(systemPath(path), identity) && identity == identity_[fd];
    }

    static constexpr const char* kName[3] = {"input", "output", "error"};
    bool open_[3] = {};
    FileIdentity identity_[3];
};

// One file through the cipher, as FileJob does it, where SOURCE or OUTPUT may be a standard
// stream ("-"): bytes from standard input go into an output put in place as every output is;
// bytes for standard output are written to it as they come. The steps and the stop rule are
// FileJob's.
class FileCommandJob {
public:
    // Opens the source and starts the output (refusals as FileJob's). Standard input's first
    // block is read before the output is started, so that an empty key text with bytes to
    // transform is refused with the output untouched.
    FileCommandJob(const FileCommand& command, const StandardStreams& streams,
                   std::optional<std::string_view> keyText)
        : sourcePath_(systemPath(command.source)),
          fromInput_(isStandardStream(command.source)),
          toOutput_(isStandardStream(command.output)) {
        if (!fromInput_ && !toOutput_) {
            files_.emplace(
                sourcePath_, systemPath(command.output),
                FileJob::Options{.deleteSource = command.deleteSource, .keyText = keyText});
            return;
        }
        const bool emptyKey = keyText && keyText->empty();
        if (fromInput_) {
            block_.resize(kJobBlockSize);
            blockBytes_ = readStandardInput(block_);
            if (emptyKey && blockBytes_ > 0) {
                throw JobError("the key text is empty; the output was not touched");
            }
        } else {
            if (command.deleteSource) {
                refuseLinkToDelete(sourcePath_);
                refuseUndeletable(sourcePath_);
            }
            source_ = File::openForReading(sourcePath_);
            sourceStamp_ = source_.stamp();
            if (emptyKey && sourceStamp_.size > 0) {
                throw JobError("the key text is empty; nothing was written");
            }
        }
        if (!toOutput_) {
            // No wider access than the file standard input is, as FileJob gives its output no
            // wider access than its source's.
            output_ = Output::create(systemPath(command.output),
                                     {.permissions = permissionsOfStandardInput(),
                                      .refuseExisting = streams.refuseInputAsOutput()});
        }
    }

    void run(const KeyStream& key, JobObserver& observer) {
        if (files_) {
            files_->run(key, observer);
            return;
        }
        const BlockSink sink = [this](std::span<const std::uint8_t> bytes) {
            if (toOutput_) {
                writeStandardOutput(bytes);
            } else {
                output_.file().writeAll(bytes);
            }
        };
        try {
            if (!fromInput_) {
                transformFile(source_, key, observer, sink);
                return;
            }
            // The block in hand is finished and written before a stop is looked at, as
            // transformFile does; standard input's size is not known.
            std::uint64_t position = 0;
            while (blockBytes_ > 0) {
                const std::span<std::uint8_t> bytes(block_.data(), blockBytes_);
                key.apply(bytes, position);
                sink(bytes);
                position += blockBytes_;
                observer.progressed(position, 0);
                if (observer.stopRequested()) throw JobStopped();
                blockBytes_ = readStandardInput(block_);
            }
            // A stop asked while the last read waited (on a pipe) is a stop all the same.
            if (observer.stopRequested()) throw JobStopped();
        } catch (...) {
            if (!toOutput_) rethrowSettled(output_);
            throw;
        }
    }

    // Puts the output in place; with deleteSource the source is then deleted, as FileJob does
    // it. What went to standard output (a regular file then) is flushed to stable storage first.
    // A stop asked before the output took its name (or, on standard output, before anything is
    // deleted) settles the job by the stop rule (JobStopped).
    void finish(bool deleteSource, const std::function<bool()>& stopAsked) {
        if (files_) {
            files_->finish(deleteSource, stopAsked);
            return;
        }
        if (!toOutput_) {
            try {
                if (!output_.commit(deleteSource, stopAsked)) throw JobStopped();
            } catch (...) {
                rethrowSettled(output_);
            }
        } else if (stopAsked()) {
            throw JobStopped();
        }
        if (fromInput_) return;
        if (deleteSource) {
            errno = 0;
            if (!flushDescriptor(1)) {
                throw JobError(std::string("standard output could not be flushed to stable "
                                           "storage (") +
                               std::strerror(errno) + "); " + quoteName(sourcePath_) +
                               " was not deleted");
            }
        }
        source_.close();
        if (deleteSource) {
            refuseStopBeforeDeleting(
                stopAsked, toOutput_ ? systemPath(std::string(kStandardStream)) : output_.path(),
                sourcePath_);
            refuseLinkToDelete(sourcePath_);
            removeProcessedFile(sourcePath_, sourceStamp_);
        }
    }

    // Settles the output by the stop rule, for a job that ends between run() and finish(), and
    // says what is under its name now.
    OutputLeft abandon() {
        if (files_) return files_->abandon();
        return toOutput_ ? OutputLeft::asItIs : output_.abandon();
    }

private:
    std::filesystem::path sourcePath_;
    bool fromInput_;
    bool toOutput_;
    std::optional<FileJob> files_;  // when neither is a standard stream
    File source_;                   // when OUTPUT is standard output
    FileStamp sourceStamp_;
    Output output_;  // when SOURCE is standard input
    std::vector<std::uint8_t> block_;
    std::size_t blockBytes_ = 0;
};

}  // namespace

int encryptFile(const FileCommand& command) {
    return runCommand([&] {
        refuseOutputWithTheKeyText(command.output, "OUTPUT");
        if (command.deleteSource) {
            refuseDeletingStandardInput(command.source, "SOURCE", "--delete-source");
        }
        const StandardStreams streams;
        if (command.deleteSource) {
            streams.refuseDeleting(command.source, "SOURCE");
            refuseLosingTheKeyText("--delete-source");
        }
        streams.refuseReplacing(command.output, true);
        // A key length outside 2 ... 1,048,576 is refused before any file is opened, an output
        // that cannot be written before a key is drawn.
        const std::int32_t keyLength = parseKeyLength(command.keyLength);
        checkKeyLength(keyLength);
        const InterruptGuard interruptions;
        FileCommandJob job(command, streams, std::nullopt);
        const std::string key = drawUsableKeyText(keyLength);
        {
            TerminalObserver observer(
                "encrypting", shownName(command.source),
                showsProgress(command.quiet, isStandardStream(command.source), false));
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
        refuseInputWithTheKeyText(command.source, "SOURCE", command.keyFile);
        if (command.deleteSource) {
            refuseDeletingStandardInput(command.source, "SOURCE", "--delete-source");
        }
        const bool toOutput = isStandardStream(command.output);
        refuseCipherTextFromATerminal(command.source, "SOURCE");
        const StandardStreams streams;
        streams.refuseKeyAndInputTogether(command.source, "SOURCE", command.keyFile);
        if (command.deleteSource) streams.refuseDeleting(command.source, "SOURCE");
        if (toOutput) {
            streams.refuseWritingOutput(command.source,
                                        command.deleteSource ? "--delete-source" : nullptr);
        } else {
            streams.refuseReplacing(command.output, false);
            // An output the user may not write is refused before the key is asked for.
            checkOutputPath(systemPath(command.output), {});
        }
        // A source that could not be deleted is refused before the key is asked for.
        if (command.deleteSource && !isStandardStream(command.source)) {
            refuseLinkToDelete(systemPath(command.source));
            refuseUndeletable(systemPath(command.source));
        }
        const std::string key = readKey(command.keyFile);
        if (command.deleteSource) refuseUndrawnKeyText(key, "--delete-source");
        const InterruptGuard interruptions;
        FileCommandJob job(command, streams, key);
        {
            TerminalObserver observer("decrypting", shownName(command.source),
                                      showsProgress(command.quiet, false, toOutput));
            job.run(KeyStream(key), observer);
        }
        job.finish(command.deleteSource, stopAsked);
    });
}

int packArchive(const PackCommand& command) {
    return runCommand([&] {
        refuseOutputWithTheKeyText(command.archive, "ARCHIVE");
        for (const std::string& file : command.files) {
            if (isStandardStream(file)) {
                throw UsageMistake(
                    "FILE '-' would be standard input, which pack cannot read: it stores each "
                    "file under its name and may read it twice; a file named '-' is './-'");
            }
        }
        const StandardStreams streams;
        if (command.deleteSources) {
            for (const std::string& file : command.files) streams.refuseDeleting(file, "FILE");
            refuseLosingTheKeyText("--delete-sources");
        }
        streams.refuseReplacing(command.archive, true);
        std::vector<ArchiveEntry> entries;
        std::vector<std::uint64_t> before;  // the bytes of the files before each one
        std::uint64_t total = 0;
        for (const std::string& file : command.files) {
            entries.push_back({systemSpelling(systemPath(file).filename()), systemPath(file)});
            before.push_back(total);
            std::error_code unknown;
            const std::uintmax_t size = std::filesystem::file_size(systemPath(file), unknown);
            if (!unknown) total += size;
        }
        const InterruptGuard interruptions;
        ArchiveWriter writer(entries, systemPath(command.archive),
                             parseKeyLength(command.keyLength), command.deleteSources);
        {
            // One line for the whole archive, naming the file being packed.
            TerminalObserver observer("packing", shownName(command.archive),
                                      showsProgress(command.quiet, false, false));
            writer.run(observer, [&](std::size_t index) {
                observer.startFile(writer.entries()[index].name, before[index], total);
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
        refuseInputWithTheKeyText(command.archive, "ARCHIVE", command.keyFile);
        if (command.deleteArchive) {
            refuseDeletingStandardInput(command.archive, "ARCHIVE", "--delete-archive");
        }
        refuseCipherTextFromATerminal(command.archive, "ARCHIVE");
        std::filesystem::path archive = systemPath(command.archive);
        if (isStandardStream(command.archive)) {
            const std::optional<std::filesystem::path> input = pathOfStandardInput();
            if (!input) {
                throw JobError(
                    "standard input is a pipe or a console, from which this system "
                    "cannot read an archive; name the archive file");
            }
            archive = *input;
        }
        const StandardStreams streams;
        streams.refuseKeyAndInputTogether(command.archive, "ARCHIVE", command.keyFile);
        if (command.deleteArchive) streams.refuseDeleting(command.archive, "ARCHIVE");
        if (command.deleteArchive && !isStandardStream(command.archive)) {
            refuseLinkToDelete(archive);
            refuseUndeletable(archive);
        }
        const std::string key = readKey(command.keyFile);
        if (command.deleteArchive) refuseUndrawnKeyText(key, "--delete-archive");
        const InterruptGuard interruptions;
        ArchiveReader reader(archive);
        {
            TerminalObserver observer("unpacking", shownName(command.archive),
                                      showsProgress(command.quiet, false, false));
            reader.readNames(KeyStream(key), observer);
            for (const std::string& name : reader.names()) {
                streams.refuseReplacing(
                    systemSpelling(systemPath(command.folder) / systemPath(name)), false);
            }
            reader.extract(systemPath(command.folder), observer, stopAsked, command.deleteArchive);
        }
        for (const ArchiveReader::FoldedNames& folded : reader.foldedNames()) {
            warn(ArchiveReader::foldedText(folded));
        }
        if (reader.repeatedName()) {
            warn("the archive holds the name " + quoteName(*reader.repeatedName()) +
                 " twice; the folder holds only the later file of that name");
        }
        if (reader.hasTrailingBytes()) {
            warn(
                "bytes follow the last file of the archive (another archive appended to it?); "
                "unpacking did not read them");
        }
        reader.finish(command.deleteArchive, stopAsked);
    });
}

int speedTest(bool quiet) {
    return runCommand([&] {
        SpeedTestRun run(SpeedTestPlaces::ofThisProgram());
        {
            TerminalObserver observer("testing", "SpeedTest", showsProgress(quiet, false, false));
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
