// measure [-n RUNS] -- COMMAND [ARGS...]
// Runs COMMAND RUNS times (default 3) and prints the best wall-clock time in seconds and the
// largest peak resident memory in KiB of any run, as "SECONDS KIB". Exits 1 if a run fails.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    int runs = 3;
    int at = 1;
    if (at + 1 < argc && std::strcmp(argv[at], "-n") == 0) {
        runs = std::atoi(argv[at + 1]);
        at += 2;
    }
    if (at < argc && std::strcmp(argv[at], "--") == 0) ++at;
    if (at >= argc || runs < 1) {
        std::fprintf(stderr, "usage: measure [-n RUNS] -- COMMAND [ARGS...]\n");
        return 2;
    }
    double best = 1e300;
    long peak = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            execvp(argv[at], argv + at);
            _exit(127);
        }
        int status = 0;
        rusage usage {};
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
