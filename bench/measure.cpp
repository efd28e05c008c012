// measure [-n RUNS] [-c PATH]... -- COMMAND [ARGS...]
// Runs COMMAND RUNS times (default 3) and prints the best wall-clock time in seconds and the
// largest peak resident memory in KiB of any run, as "SECONDS KIB". Exits 1 if a run fails.
//
// Before each run, outside the timed span, everything written earlier is flushed to the disk, so
// that no run pays for writing back what another wrote, and each PATH given with -c is cleared
// (a file removed, a folder emptied), so that every run writes its outputs afresh.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

void clear(const std::filesystem::path& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    } else {
        std::filesystem::remove(path, ignored);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<std::filesystem::path> cleared;
    int at = 1;
    for (; at + 1 < argc; at += 2) {
        if (std::strcmp(argv[at], "-n") == 0) {
            runs = std::atoi(argv[at + 1]);
        } else if (std::strcmp(argv[at], "-c") == 0) {
            cleared.emplace_back(argv[at + 1]);
        } else {
            break;
        }
    }
    if (at < argc && std::strcmp(argv[at], "--") == 0) ++at;
    if (at >= argc || runs < 1) {
        std::fprintf(stderr, "usage: measure [-n RUNS] [-c PATH]... -- COMMAND [ARGS...]\n");
        return 2;
    }
    double best = 1e300;
    long peak = 0;
    for (int run = 0; run < runs; ++run) {
        for (const auto& path : cleared) clear(path);
        ::sync();
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            execvp(argv[at], argv + at);
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "measure: %s failed\n", argv[at]);
            return 1;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best) best = seconds;
        if (usage.ru_maxrss > peak) peak = usage.ru_maxrss;
    }
    std::printf("%.3f %ld\n", best, peak);
    return 0;
}
