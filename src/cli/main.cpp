// kavrel-cli: the command-line companion of the Kavrel window program, for scripting and batch
// work, on the same cipher and file formats.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cipher/KeyLength.h"
#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "kavrel_config.h"
#include "platform/CodePage.h"

namespace {

constexpr char kDescription[] =
    R"(Kavrel command-line companion: encrypts and decrypts files, and packs
files into encrypted archives and unpacks them, with the Kavrel bit-stream cipher, in the same
formats as the Kavrel window program.

Encryption and packing draw a fresh key text of "0"/"1" characters and print it alone on one
line of standard output. It is stored nowhere: keep it, it is the only way to decrypt.
Decryption and unpacking read the key text from standard input (the first line, without its line
ending), never from the command line, where other users could see it.

Exit status: 0 done, 1 the job failed (one line on standard error says why), 2 usage error;
stopped by a signal, it ends as that signal ends a program (130 after Ctrl-C).
While a job runs, a progress bar is drawn on standard error when it is a terminal (one per file
when packing). An output takes its name only once it is complete: a job that fails or is stopped
(Ctrl-C, SIGTERM, SIGHUP) leaves a file that had the output's name as it was; where the name was
free, the output holds exactly the bytes processed so far. Nothing is deleted after a failure or
a stop.)";

// The --key-length option of the commands that draw a key text. A length that cannot be used is
// a usage mistake, refused before any file is opened.
void addKeyLengthOption(CLI::App* command, std::string& keyLength) {
    const CLI::Validator usableLength(
        [](const std::string& text) -> std::string {
            const std::int32_t length = kavrel::parseKeyLength(text);
            if (length >= kavrel::kMinKeyLength && length <= kavrel::kMaxKeyLength) return {};
            return "the key length must be a whole number from " +
                   std::to_string(kavrel::kMinKeyLength) + " to " +
                   std::to_string(kavrel::kMaxKeyLength);
        },
        "LENGTH");
    command
        ->add_option("--key-length", keyLength,
                     "Number of characters of the key text drawn: a whole number from 2 to "
                     "1048576, decimal or with a base prefix ($ or 0x hexadecimal, % binary, & "
                     "octal); default 6. A short key is found by trying every key: 6 gives a "
                     "few dozen; hundreds of characters make that impractical")
        ->check(usableLength)
        ->allow_extra_args(false);
}

// What tells the encrypt and decrypt commands apart on the command line.
struct FileCommandTexts {
    const char* name;
    const char* summary;
    const char* source;  // the help of SOURCE
    const char* output;  // the help of OUTPUT
    bool drawsKey;       // takes --key-length
};

// A command that turns SOURCE into OUTPUT: encrypt or decrypt. Its options are read into
// `command`.
CLI::App* addFileCommand(CLI::App& app, kavrel::cli::FileCommand& command,
                         const FileCommandTexts& texts) {
    CLI::App* subcommand = app.add_subcommand(texts.name, texts.summary);
    subcommand->add_option("SOURCE", command.source, texts.source)->required();
    subcommand->add_option("OUTPUT", command.output, texts.output)->required();
    if (texts.drawsKey) addKeyLengthOption(subcommand, command.keyLength);
    subcommand->add_flag("--delete-source", command.deleteSource,
                         "Delete SOURCE once OUTPUT is complete and on stable storage");
    return subcommand;
}

// Edit distance with adjacent transpositions counted as one edit ("encrpyt" is one from
// "encrypt").
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The command word is the first argument that is no option. One that names no command is refused
// with the command nearest to it. Returns that message, or nothing.
std::string unknownCommand(CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word.starts_with('-')) continue;
        std::string nearest;
        std::size_t nearestDistance = 0;
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->get_name() == word) return {};
            const std::size_t distance = editDistance(word, command->get_name());
            if (nearest.empty() || distance < nearestDistance) {
                nearest = command->get_name();
                nearestDistance = distance;
            }
        }
        return "kavrel-cli: unknown command '" + std::string(word) + "'; did you mean '" + nearest +
               "'?\nRun with --help for more information.\n";
    }
    return {};
}

// Unpacking creates files in a folder that exists; a folder that does not is said so before the
// key is asked for. Returns that message, or nothing.
std::string missingFolder(const std::string& folder) {
    std::error_code unknown;
    const std::filesystem::file_status status =
        std::filesystem::status(kavrel::systemPath(folder), unknown);
    if (std::filesystem::is_directory(status)) return {};
    const std::string what =
        std::filesystem::exists(status) ? "' is not a folder" : "' does not exist";
    return "kavrel-cli: the folder '" + folder + what + "; nothing was unpacked\n";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kavrel::cli;
    guardStandardStreams();
#ifdef _WIN32
    std::vector<std::string> arguments = commandLineArguments();
    std::vector<char*> argumentTexts;
    for (std::string& argument : arguments) argumentTexts.push_back(argument.data());
    argumentTexts.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    argv = argumentTexts.data();
#endif

    CLI::App app{kDescription, "kavrel-cli"};
    app.set_version_flag("--version", std::string("kavrel-cli ") + kavrel::config::kVersion);
    app.require_subcommand(1);
    // "/" starts no option, on Windows either: "/data/a.txt" is a path.
    app.allow_windows_style_options(false);

    FileCommand encrypt;
    CLI::App* encryptCommand =
        addFileCommand(app, encrypt,
                       {.name = "encrypt",
                        .summary = "Encrypt SOURCE into OUTPUT with a fresh key text, printed on "
                                   "standard output",
                        .source = "File to encrypt",
                        .output = "Encrypted file to write (replaced if it exists)",
                        .drawsKey = true});

    FileCommand decrypt;
    CLI::App* decryptCommand =
        addFileCommand(app, decrypt,
                       {.name = "decrypt",
                        .summary = "Decrypt SOURCE into OUTPUT with the key text read from "
                                   "standard input",
                        .source = "Encrypted file",
                        .output = "Decrypted file to write (replaced if it exists)",
                        .drawsKey = false});

    PackCommand pack;
    CLI::App* packCommand = app.add_subcommand(
        "pack",
        "Pack the FILEs into the encrypted archive ARCHIVE with a fresh key text, printed on "
        "standard output");
    packCommand->add_option("ARCHIVE", pack.archive, "Archive to write (replaced if it exists)")
        ->required();
    packCommand
        ->add_option(
            "FILE", pack.files,
            "Files to pack, at most 254; each is stored under its name without its folder, "
            "which windows-1251 must be able to spell")
        ->required();
    addKeyLengthOption(packCommand, pack.keyLength);
    packCommand->add_flag("--delete-sources", pack.deleteSources,
                          "Delete the FILEs once ARCHIVE is complete and on stable storage");

    UnpackCommand unpack;
    CLI::App* unpackCommand = app.add_subcommand(
        "unpack",
        "Unpack the encrypted archive ARCHIVE into FOLDER with the key text read from "
        "standard input");
    unpackCommand->add_option("ARCHIVE", unpack.archive, "Encrypted archive")->required();
    unpackCommand
        ->add_option("FOLDER", unpack.folder,
                     "Folder that receives the files, under their stored names (files of those "
                     "names are replaced)")
        ->required();
    unpackCommand->add_flag("--delete-archive", unpack.deleteArchive,
                            "Delete ARCHIVE once every file is extracted and on stable storage");

    CLI::App* speedTestCommand = app.add_subcommand(
        "speedtest",
        "Time the file-encryption loop on the file \"SpeedTest\" (one megabyte) from the working "
        "folder, else from the installed data folder, through a work file \"Temp\" in the working "
        "folder (one in the temporary folder when the working folder is not writable) that must "
        "not exist yet and is erased afterwards; prints seconds per megabyte and megabytes per "
        "second");

    if (const std::string message = unknownCommand(app, argc, argv); !message.empty()) {
        printOnStandardError(message);
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        std::ostringstream said;  // it may quote an argument, a name, which is printed as one
        app.exit(error, std::cout, said);
        printOnStandardError(said.str());
        return kExitUsage;
    }

    int status = kExitUsage;
    if (encryptCommand->parsed()) status = encryptFile(encrypt);
    if (decryptCommand->parsed()) status = decryptFile(decrypt);
    if (packCommand->parsed()) status = packArchive(pack);
    if (unpackCommand->parsed()) {
        const std::string message = missingFolder(unpack.folder);
        if (!message.empty()) printOnStandardError(message);
        status = message.empty() ? unpackArchive(unpack) : kExitFailed;
    }
    if (speedTestCommand->parsed()) status = speedTest();
    return status;
}
