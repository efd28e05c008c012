#pragma once

// Runs kavrel-cli as a separate process with a given standard input and captures what it prints.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace testing_support {

struct CliResult {
    int status = -1;  // the exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// A command line, what it gets on standard input, its exit status and a text its error must hold.
struct CliCase {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string saying;
};

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts the program with its standard streams as `streams` sets them up.
inline pid_t startCliWith(const std::vector<std::string>& args,
                          const std::function<void(posix_spawn_file_actions_t&)>& streams) {
    std::vector<std::string> all = {KAVREL_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    streams(actions);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts the program with stdin, stdout and stderr connected to the given files.
inline pid_t startCli(const std::vector<std::string>& args, const std::filesystem::path& input,
                      const std::filesystem::path& output, const std::filesystem::path& errors,
                      const std::filesystem::path& workingFolder = {}) {
    return startCliWith(args, [&](posix_spawn_file_actions_t& actions) {
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (!workingFolder.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        }
    });
}

inline int waitForExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Runs the program to its end with `input` as its standard input.
inline CliResult runCli(const std::vector<std::string>& args, const std::string& input = "",
                        const std::filesystem::path& workingFolder = {}) {
    TempDir io;
    writeFile(io / "in", input);
    CliResult result;
    result.status = waitForExit(startCli(args, io / "in", io / "out", io / "err", workingFolder));
    result.out = slurp(io / "out");
    result.err = slurp(io / "err");
    return result;
}

}  // namespace testing_support
