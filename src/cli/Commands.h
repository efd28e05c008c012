#pragma once

#include <string>
#include <vector>

namespace kavrel::cli {

// Exit statuses of kavrel-cli.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct FileCommand {
    std::string source;
    std::string output;
    std::string keyLength = "6";  // read exactly as the key-length box of the window is
    bool deleteSource = false;
};

struct PackCommand {
    std::string archive;
    std::vector<std::string> files;  // each stored under its name without its folder
    std::string keyLength = "6";
    bool deleteSources = false;
};

struct UnpackCommand {
    std::string archive;
    std::string folder;
    bool deleteArchive = false;
};

// Each prints what went wrong as one line on standard error and returns an exit status.
int encryptFile(const FileCommand& command);
int decryptFile(const FileCommand& command);
int packArchive(const PackCommand& command);
int unpackArchive(const UnpackCommand& command);

// Times the file-encryption loop on "SpeedTest" (from the working folder, else the installed data
// folder) and prints the figures.
int speedTest();

}  // namespace kavrel::cli
