// kavrel-cli: the command-line companion of the Kavrel window program, for scripting and batch
// work, on the same cipher and file formats.

#include <CLI/CLI.hpp>
#include <sstream>
#include <string>

#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "kavrel_config.h"

namespace {

constexpr char kDescription[] =
    R"(Kavrel command-line companion: encrypts and decrypts files, and packs
files into encrypted archives and unpacks them, with the Kavrel bit-stream cipher, in the same
formats as the Kavrel window program.

Encryption and packing draw a fresh key text of "0"/"1" characters and print it alone on one
line of standard output. It is stored nowhere: keep it, it is the only way to decrypt.
Decryption and unpacking read the key text from standard input (the first line, without its line
ending), never from the command line, where other users could see it.

Exit status: 0 done, 1 the job failed (one line on standard error says why), 2 usage error.
While a job runs, a progress bar is drawn on standard error when it is a terminal (one per file
when packing); Ctrl-C stops the job, and the output then holds exactly the bytes processed so far
(an archive, or the files unpacked so far). Nothing is deleted after a failure or a stop.)";

// The --key-length option of the commands that draw a key text.
void addKeyLengthOption(CLI::App* command, std::string& keyLength) {
    command
        ->add_option("--key-length", keyLength,
                     "Key length, read as the window's key-length box reads it "
                     "(2 to 1048576; default 6)")
        ->allow_extra_args(false);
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

    FileCommand encrypt;
    CLI::App* encryptCommand = app.add_subcommand(
        "encrypt", "Encrypt SOURCE into OUTPUT with a fresh key text, printed on standard output");
    encryptCommand->add_option("SOURCE", encrypt.source, "File to encrypt")->required();
    encryptCommand
        ->add_option("OUTPUT", encrypt.output, "Encrypted file to write (replaced if it exists)")
        ->required();
    addKeyLengthOption(encryptCommand, encrypt.keyLength);
    encryptCommand->add_flag("--delete-source", encrypt.deleteSource,
                             "Delete SOURCE once OUTPUT is complete and on stable storage");

    FileCommand decrypt;
    CLI::App* decryptCommand = app.add_subcommand(
        "decrypt", "Decrypt SOURCE into OUTPUT with the key text read from standard input");
    decryptCommand->add_option("SOURCE", decrypt.source, "Encrypted file")->required();
    decryptCommand
        ->add_option("OUTPUT", decrypt.output, "Decrypted file to write (replaced if it exists)")
        ->required();
    decryptCommand->add_flag("--delete-source", decrypt.deleteSource,
                             "Delete SOURCE once OUTPUT is complete and on stable storage");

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

    if (encryptCommand->parsed()) return encryptFile(encrypt);
    if (decryptCommand->parsed()) return decryptFile(decrypt);
    if (packCommand->parsed()) return packArchive(pack);
    if (unpackCommand->parsed()) return unpackArchive(unpack);
    if (speedTestCommand->parsed()) return speedTest();
    return kExitUsage;
}
