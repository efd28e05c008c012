// kavrel-cli: the command-line companion of the Kavrel window program, for scripting and batch
// work, on the same cipher and file formats.

#include <CLI/CLI.hpp>

#include "cli/Commands.h"

namespace {

constexpr char kDescription[] = R"(Kavrel command-line companion: encrypts and decrypts files with the
Kavrel bit-stream cipher, in the same format as the Kavrel window program.

Encryption draws a fresh key text of "0"/"1" characters and prints it alone on one line of
standard output. It is stored nowhere: keep it, it is the only way to decrypt.
Decryption reads the key text from standard input (the first line, without its line ending),
never from the command line, where other users could see it.

Exit status: 0 done, 1 the job failed (one line on standard error says why), 2 usage error.
While a job runs, a progress bar is drawn on standard error when it is a terminal; Ctrl-C stops
the job, and the output then holds exactly the bytes processed so far.)";

}  // namespace

int main(int argc, char** argv) {
    using namespace kavrel::cli;

    CLI::App app{kDescription, "kavrel-cli"};
    app.require_subcommand(1);

    FileCommand encrypt;
    CLI::App* encryptCommand = app.add_subcommand(
        "encrypt", "Encrypt SOURCE into OUTPUT with a fresh key text, printed on standard output");
    encryptCommand->add_option("SOURCE", encrypt.source, "File to encrypt")->required();
    encryptCommand->add_option("OUTPUT", encrypt.output, "Encrypted file to write (replaced if it exists)")
        ->required();
    encryptCommand
        ->add_option("--key-length", encrypt.keyLength,
                     "Key length, read as the window's key-length box reads it "
                     "(2 to 1048576; default 6)")
        ->allow_extra_args(false);
    encryptCommand->add_flag("--delete-source", encrypt.deleteSource,
                             "Delete SOURCE once OUTPUT is complete and on stable storage");

    FileCommand decrypt;
    CLI::App* decryptCommand = app.add_subcommand(
        "decrypt", "Decrypt SOURCE into OUTPUT with the key text read from standard input");
    decryptCommand->add_option("SOURCE", decrypt.source, "Encrypted file")->required();
    decryptCommand->add_option("OUTPUT", decrypt.output, "Decrypted file to write (replaced if it exists)")
        ->required();
    decryptCommand->add_flag("--delete-source", decrypt.deleteSource,
                             "Delete SOURCE once OUTPUT is complete and on stable storage");

    CLI::App* speedTestCommand = app.add_subcommand(
        "speedtest",
        "Time the file-encryption loop on the file \"SpeedTest\" (one megabyte) in the working "
        "folder, through a work file \"Temp\" there that must not exist yet and is erased "
        "afterwards; prints seconds per megabyte and megabytes per second");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return kExitUsage;
    }

    if (encryptCommand->parsed()) return encryptFile(encrypt);
    if (decryptCommand->parsed()) return decryptFile(decrypt);
    if (speedTestCommand->parsed()) return speedTest();
    return kExitUsage;
}
