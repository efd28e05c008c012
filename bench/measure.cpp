// measure [-n RUNS] [-c PATH]... [-o PATH]... [-w PATH]... [-l BYTES -s SCRATCH] --
//         COMMAND [ARGS...]
// Runs COMMAND RUNS times (default 1) and prints one line per run: its wall-clock seconds, its
// peak resident memory in KiB and the CPU time it used (user + system, its children included),
// in seconds, as "SECONDS KIB CPU_SECONDS". Exits 1 if a run fails.
//
// Before each run, outside the timed span: each PATH given with -c is cleared (a file removed, a
// folder emptied), so that the run writes its outputs afresh; then the run is prepared as every
// measured run of the benchmarks is (RunConditions.h): each PATH given with -w (a file, or the
// files below a folder) is read through, so that the run finds its inputs in the page cache;
// everything written earlier is flushed to the disk and the machine is left to settle for a
// second; and last, with -l, a scratch file of BYTES bytes is written at SCRATCH and deleted
// (memory levelled), so that the run meets memory that was freed just before it.
// Without -c, what the runs before left stays, and the run writes over it.
//
// Each PATH given with -o (an output into a new file or an empty folder) is cleared like one
// given with -c, and again right after the run, outside the timed span: what a run wrote into
// the page cache is then deleted before the kernel writes it back, and the run after it does not
// start while the disk takes in a gigabyte. With the outputs left until the next round, the
// flush before each run wrote the last run's output, and a run a second after that flush was
// slow on the development machine (a virtual machine whose host goes on taking in the writes):
// kavrel-cli encrypt 0.53 to 1.03 s (median 0.73) and decrypt 0.56 to 1.02 s (median 0.97)
// against 0.39 and 0.39 s with the outputs deleted after each run, cp 0.37 and 0.35 s in the
// same rounds; 15 seconds of settling after the flush took the difference away as well.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "RunConditions.h"

namespace {

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    using namespace kavrel::bench;
    int runs = 1;
    std::vector<std::filesystem::path> cleared;  // -c and -o
    std::vector<std::filesystem::path> outputs;  // -o
    RunConditions conditions;
    int at = 1;
    for (; at + 1 < argc; at += 2) {
        if (std::strcmp(argv[at], "-n") == 0) {
            runs = std::atoi(argv[at + 1]);
        } else if (std::strcmp(argv[at], "-c") == 0) {
            cleared.emplace_back(argv[at + 1]);
        } else if (std::strcmp(argv[at], "-o") == 0) {
            cleared.emplace_back(argv[at + 1]);
            outputs.emplace_back(argv[at + 1]);
        } else if (std::strcmp(argv[at], "-w") == 0) {
            conditions.inputs.emplace_back(argv[at + 1]);
        } else if (std::strcmp(argv[at], "-l") == 0) {
            conditions.levelBytes = std::strtoumax(argv[at + 1], nullptr, 10);
        } else if (std::strcmp(argv[at], "-s") == 0) {
            conditions.scratch = argv[at + 1];
        } else {
            break;
        }
    }
    if (at < argc && std::strcmp(argv[at], "--") == 0) ++at;
    if (at >= argc || runs < 1 || (conditions.levelBytes > 0 && conditions.scratch.empty())) {
        std::fprintf(stderr,
                     "usage: measure [-n RUNS] [-c PATH]... [-o PATH]... [-w PATH]... "
                     "[-l BYTES -s SCRATCH] "
                     "-- COMMAND [ARGS...]\n");
        return 2;
    }
    for (int run = 0; run < runs; ++run) {
        for (const auto& path : cleared) clearPath(path);
        prepareRun(conditions);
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
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const auto& path : outputs) clearPath(path);
        std::printf("%.3f %ld %.3f\n", wall, usage.ru_maxrss,
                    seconds(usage.ru_utime) + seconds(usage.ru_stime));
    }
    return 0;
}
