// kavrel-cli: the command-line companion of the Kavrel window program, for scripting and batch
// work, on the same cipher and file formats.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cipher/KeyLength.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Completion.h"
#include "cli/Terminal.h"
#include "kavrel_config.h"
#include "platform/CodePage.h"
#include "platform/Quoted.h"

namespace {

// Paragraphs are separated by blank lines; the help wraps each to the terminal.
#ifdef _WIN32
#define KAVREL_STOPPING "Ctrl-C, Ctrl-Break and closing the console window"
#else
// This has to stay a macro that expands to a string literal: kDescription splices it in between
// two other literals, and only literals join at compile time. It is undefined right after that
// use.
#define KAVREL_STOPPING "Ctrl-C, Ctrl-\\, SIGTERM and SIGHUP"
#endif
constexpr char kDescription[] =
    "Kavrel command-line companion: encrypts and decrypts files, and packs files into encrypted "
    "archives and unpacks them, with the Kavrel bit-stream cipher, in the same formats as the "
    "Kavrel window program.\n\n"
    "Encryption and packing draw a fresh key text of \"0\"/\"1\" characters and print it alone "
    "on one line of standard output. It is stored nowhere: keep it, it is the only way to "
    "decrypt. Decryption and unpacking read the key text from standard input (the first line, "
    "without its line ending), or with --key-file from the first line of a file, never from the "
    "command line, where other users could see it.\n\n"
    "A SOURCE or ARCHIVE of '-' is standard input (then the key text comes from --key-file), a "
    "decrypted OUTPUT of '-' is standard output; a file named '-' is './-'.\n\n"
    "Exit status: 0 done, 1 the job failed (one line on standard error says why), 2 usage "
    "mistake; stopped by an interruption, it ends as that ends a program (130 after Ctrl-C).\n\n"
    "While a job runs, one progress line is drawn on standard error when it is a terminal "
    "(--quiet: none). An output takes its name only once it is complete: a job that fails or is "
    "stopped (" KAVREL_STOPPING
    ") leaves a file that had the output's name as it was; where the "
    "name was free, the output holds exactly the bytes processed so far. Nothing is deleted "
    "after a failure or a stop.";
#undef KAVREL_STOPPING

constexpr char kFooter[] =
    "Run 'kavrel-cli COMMAND --help' for the arguments and options of a "
    "command.";

// The --key-length option of the commands that draw a key text. A length that cannot be used is
// a usage mistake, refused before any file is opened.
void addKeyLengthOption(CLI::App* command, std::string& keyLength) {
    // CLI11 takes an empty result from a validator as approval and any other text as the error
    // message. The refusal comes out of app.parse() as a ParseError, so main() answers it with
    // kExitUsage.
    const CLI::Validator usableLength(
        [](const std::string& text) -> std::string {
            // Both ends of the range are accepted: with the limits the help gives, 2 and 1048576
            // pass, while 1 and 1048577 are refused. The text is only checked here, not replaced
            // by the number, so the command receives it as typed.
            const std::int32_t length = kavrel::parseKeyLength(text);
            if (length >= kavrel::kMinKeyLength && length <= kavrel::kMaxKeyLength) return {};
            return "the key length must be a whole number from " +
                   std::to_string(kavrel::kMinKeyLength) + " to " +
                   std::to_string(kavrel::kMaxKeyLength);
        },
        "");
    // CLI11 keeps a reference to `keyLength` and writes it during the parse, so the string must
    // outlive app.parse(). Without the option the string stays as it was: the default of 6 in the
    // help is not set here.
    command
        ->add_option("-k,--key-length", keyLength,
                     "Number of characters of the key text drawn: a whole number from 2 to "
                     "1048576, decimal or with a base prefix ($ or 0x hexadecimal, % binary, & "
                     "octal); default 6. A short key is found by trying every key: 6 gives a "
                     "few dozen; hundreds of characters make that impractical")
        ->type_name("LENGTH")
        ->check(usableLength)
        ->allow_extra_args(false);
}

// `keyFile` is written during the parse, so the same lifetime rule holds as for the key length. A
// '-' is passed on as it stands; no validator looks at the name.
void addKeyFileOption(CLI::App* command, std::string& keyFile) {
    command
        ->add_option("--key-file", keyFile,
                     "Read the key text from the first line of FILE (without its line ending) "
                     "instead of standard input; '-' is standard input")
        ->type_name(kavrel::cli::kFileKind)
        ->allow_extra_args(false);
}

void addQuietOption(CLI::App* command, bool& quiet) {
    command->add_flag("-q,--quiet", quiet, "Draw no progress line");
}

// What tells the encrypt and decrypt commands apart on the command line.
struct FileCommandTexts {
    // Bare pointers are enough for these texts: main() fills them with string literals, and CLI11
    // copies them into strings of its own.
    const char* name;
    const char* summary;
    const char* source;  // the help of SOURCE
    const char* output;  // the help of OUTPUT
    bool drawsKey;       // takes --key-length; without it, --key-file
};

// A command that turns SOURCE into OUTPUT: encrypt or decrypt. Its options are read into
// `command`.
CLI::App* addFileCommand(CLI::App& app, kavrel::cli::FileCommand& command,
                         const FileCommandTexts& texts) {
    // `app` owns the subcommand, so the returned pointer is good for as long as `app` lives. The
    // options hold references into `command`, which must therefore stay in place until the parse
    // is over.
    CLI::App* subcommand = app.add_subcommand(texts.name, texts.summary);
    // Positional arguments are filled in the order they are added: in "encrypt a b", a becomes
    // SOURCE and b becomes OUTPUT. Swapping the two calls would swap their meaning.
    subcommand->add_option("SOURCE", command.source, texts.source)
        ->type_name(kavrel::cli::kFileKind)
        ->required();
    subcommand->add_option("OUTPUT", command.output, texts.output)
        ->type_name(kavrel::cli::kFileKind)
        ->required();
    // A command gets one of the two key options, never both. "decrypt --key-length 8" thus names
    // an option the command does not have, and is a usage mistake.
    if (texts.drawsKey) {
        addKeyLengthOption(subcommand, command.keyLength);
    } else {
        addKeyFileOption(subcommand, command.keyFile);
    }
    subcommand->add_flag("-d,--delete-source", command.deleteSource,
                         "Delete SOURCE once OUTPUT is complete and on stable storage");
    addQuietOption(subcommand, command.quiet);
    return subcommand;
}

// Unpacking creates files in a folder that exists; a folder that does not is said so before the
// key is asked for. Returns that message, or nothing.
std::string missingFolder(const std::string& folder) {
    // Passing an error_code keeps a failed lookup from throwing. Its value is not read, since the
    // returned status tells what was found.
    std::error_code unknown;
    // status() follows symbolic links, so a link to a folder counts as a folder.
    const std::filesystem::file_status status =
        std::filesystem::status(kavrel::systemPath(folder), unknown);
    if (std::filesystem::is_directory(status)) return {};
    // Only a path that is no folder gets this far: a regular file gives "is not a folder", a name
    // that nothing bears gives "does not exist".
    const std::string what =
        std::filesystem::exists(status) ? " is not a folder" : " does not exist";
    return "kavrel-cli: the folder " + kavrel::quoteName(folder) + what +
           "; nothing was unpacked\n";
}

}  // namespace

// Declares the commands with their options bound to local variables, lets the parser fill those,
// then runs the one command that was named and returns its status. The order matters: the search
// for an unknown command, the parse and the completion script all work on the finished `app`.
int main(int argc, char** argv) {
    using namespace kavrel::cli;
    // Comes before everything else, so that the standard streams are settled before anything is
    // read, printed or opened.
    guardStandardStreams();
#ifdef _WIN32
    // The argv that Windows hands to main() is in the process's code page, which may lack
    // characters of a file name. The arguments are therefore read again from the UTF-16 command
    // line and held in UTF-8, the spelling the program uses for paths.
    std::vector<std::string> arguments = commandLineArguments();
    std::vector<char*> argumentTexts;
    // The pointers are taken only once `arguments` is complete. A short string may keep its
    // characters inside the string object, so adding to the vector later could leave these
    // pointers dangling.
    for (std::string& argument : arguments) argumentTexts.push_back(argument.data());
    // By convention argv[argc] is a null pointer. It is not counted: three arguments make four
    // entries here, and argc is 3.
    argumentTexts.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    argv = argumentTexts.data();
#endif

    CLI::App app{kDescription, "kavrel-cli"};
    // Set before the commands are added: each takes them over.
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("-V,--version", std::string("kavrel-cli ") + kavrel::config::kVersion,
                         "Print the version and exit");
    app.footer(kFooter);
    // Exactly one command per run: none at all is a usage mistake, and no two of the parsed()
    // tests below can both hold.
    app.require_subcommand(1);
    // "/" starts no option, on Windows either: "/data/a.txt" is a path.
    app.allow_windows_style_options(false);

    FileCommand encrypt;
    // The designated initialisers must keep the order in which FileCommandTexts declares its
    // members, as C++20 requires.
    CLI::App* encryptCommand = addFileCommand(
        app, encrypt,
        {.name = "encrypt",
         .summary = "Encrypt SOURCE into OUTPUT with a fresh key text, printed on standard output",
         .source = "File to encrypt; '-' reads standard input",
         .output = "Encrypted file to write (replaced if it exists)",
         .drawsKey = true});

    FileCommand decrypt;
    CLI::App* decryptCommand = addFileCommand(
        app, decrypt,
        {.name = "decrypt",
         .summary = "Decrypt SOURCE into OUTPUT with the key text read from standard input or "
                    "--key-file",
         .source = "Encrypted file; '-' reads standard input (the key text then comes from "
                   "--key-file)",
         .output = "Decrypted file to write (replaced if it exists); '-' writes standard output",
         .drawsKey = false});

    PackCommand pack;
    CLI::App* packCommand = app.add_subcommand(
        "pack",
        "Pack the FILEs into the encrypted archive ARCHIVE with a fresh key text, printed on "
        "standard output");
    packCommand->add_option("ARCHIVE", pack.archive, "Archive to write (replaced if it exists)")
        ->type_name(kFileKind)
        ->required();
    // FILE takes all the positional arguments that remain, so it has to be added after ARCHIVE:
    // "pack a x y" writes a from x and y. The limit of 254 and the rule on names are only told
    // here, not checked by the parser.
    packCommand
        ->add_option(
            "FILE", pack.files,
            "Files to pack, at most 254; each is stored under its name without its folder, "
            "which windows-1251 must be able to spell")
        ->type_name(kFileKind)
        ->required();
    addKeyLengthOption(packCommand, pack.keyLength);
    packCommand->add_flag("-d,--delete-sources", pack.deleteSources,
                          "Delete the FILEs once ARCHIVE is complete and on stable storage");
    addQuietOption(packCommand, pack.quiet);

    UnpackCommand unpack;
    CLI::App* unpackCommand = app.add_subcommand(
        "unpack",
        "Unpack the encrypted archive ARCHIVE into FOLDER with the key text read from standard "
        "input or --key-file");
    unpackCommand
        ->add_option("ARCHIVE", unpack.archive,
                     "Encrypted archive; '-' reads standard input (the key text then comes from "
                     "--key-file)")
        ->type_name(kFileKind)
        ->required();
    // That the folder exists is not checked by a validator but after the parse, by
    // missingFolder(), so that it counts as a failed job and not as a usage mistake.
    unpackCommand
        ->add_option("FOLDER", unpack.folder,
                     "Folder that receives the files, under their stored names (files of those "
                     "names are replaced)")
        ->type_name(kFolderKind)
        ->required();
    addKeyFileOption(unpackCommand, unpack.keyFile);
    unpackCommand->add_flag("-d,--delete-archive", unpack.deleteArchive,
                            "Delete ARCHIVE once every file is extracted and on stable storage");
    addQuietOption(unpackCommand, unpack.quiet);

    bool speedTestQuiet = false;
    CLI::App* speedTestCommand = app.add_subcommand(
        "speedtest",
        "Time the file-encryption loop on the file \"SpeedTest\" (one megabyte) from the working "
        "folder, else from the installed data folder, through a work file \"Temp\" in the working "
        "folder (one in the temporary folder when the working folder is not writable) that must "
        "not exist yet and is erased afterwards; prints seconds per megabyte and megabytes per "
        "second");
    addQuietOption(speedTestCommand, speedTestQuiet);

    std::string shell;
    CLI::App* completionCommand = app.add_subcommand(
        "completion",
        "Print the completion script of SHELL (bash, zsh or fish) for kavrel-cli's commands, "
        "options and file arguments: for example `source <(kavrel-cli completion bash)`");
    completionCommand->add_option("SHELL", shell, "bash, zsh or fish")
        ->type_name(kShellKind)
        ->check(CLI::Validator(
            [](const std::string& name) -> std::string {
                // The names are compared byte for byte, so letter case counts.
                for (const std::string_view known : kCompletionShells) {
                    if (name == known) return {};
                }
                // The shells are spelled out here and in the help texts: a shell added to
                // kCompletionShells has to be added to those as well.
                return "there is completion for bash, zsh and fish, not for " +
                       kavrel::quoteName(name);
            },
            ""))
        ->required();

    // Asked before the parse, so that its message appears in place of the parser's own for the
    // same command line.
    if (const std::string message = unknownCommand(app, argc, argv); !message.empty()) {
        printOnStandardError(message);
        return kExitUsage;
    }
    try {
        // In CLI11 the requests for help and version are exceptions too, derived from ParseError.
        // Their handlers must stand before the one for ParseError, or "--help" would be reported
        // as a mistake.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        // app.exit() prints the text asked for and returns 0.
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        // app.exit() is not used for a mistake: it would print CLI11's own wording and return
        // CLI11's own error number instead of the documented status.
        printOnStandardError(usageMistake(app, error));
        return kExitUsage;
    }

    int status = kExitUsage;
    // The parse has only filled the variables; the work starts here, outside the try block, after
    // the whole command line was accepted.
    if (encryptCommand->parsed()) status = encryptFile(encrypt);
    if (decryptCommand->parsed()) status = decryptFile(decrypt);
    if (packCommand->parsed()) status = packArchive(pack);
    if (unpackCommand->parsed()) {
        const std::string message = missingFolder(unpack.folder);
        if (!message.empty()) printOnStandardError(message);
        // unpackArchive() is not called at all when the folder is unusable, so no key text is
        // asked for in vain.
        status = message.empty() ? unpackArchive(unpack) : kExitFailed;
    }
    if (speedTestCommand->parsed()) status = speedTest(speedTestQuiet);
    if (completionCommand->parsed()) {
        // The script is made from `app` itself, so it is given the commands and options declared
        // above. The flush pushes the buffered text out before the stream's state is read: a write
        // that fails, on a full disk for example, then shows in the exit status.
        std::cout << completionScript(app, shell) << std::flush;
        status = std::cout ? kExitDone : kExitFailed;
    }
    return status;
}
