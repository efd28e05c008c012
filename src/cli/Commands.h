#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavrel::cli {

// Exit statuses of kavrel-cli.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The name that stands for a standard stream: standard input as a SOURCE, an ARCHIVE to unpack or
// a key file, standard output as an OUTPUT. A file of that name is "./-".
inline constexpr std::string_view kStandardStream = "-";

struct FileCommand {
    std::string source;           // "-": standard input
    std::string output;           // "-": standard output (decrypt only)
    std::string keyLength = "6";  // read exactly as the key-length box of the window is
    std::string keyFile;          // decrypt: the key text's file; empty or "-": standard input
    bool deleteSource = false;
    bool quiet = false;  // no progress line
};

struct PackCommand {
    std::string archive;
    std::vector<std::string> files;  // each stored under its name without its folder
    std::string keyLength = "6";
    bool deleteSources = false;
    bool quiet = false;
};

struct UnpackCommand {
    std::string archive;  // "-": standard input
    std::string folder;
    std::string keyFile;  // empty or "-": standard input
    bool deleteArchive = false;
    bool quiet = false;
};

// Each prints what went wrong as one line on standard error and returns an exit status: a
// combination of arguments that cannot work (encrypt's key text and its OUTPUT both on standard
// output, the key text and SOURCE both from standard input, deleting standard input) is a usage
// mistake, refused before anything is read.
int encryptFile(const FileCommand& command);
int decryptFile(const FileCommand& command);
int packArchive(const PackCommand& command);
int unpackArchive(const UnpackCommand& command);

// Times the file-encryption loop on "SpeedTest" (from the working folder, else the installed data
// folder) and prints the figures.
int speedTest(bool quiet);

}  // namespace kavrel::cli
