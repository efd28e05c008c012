// measure [-n RUNS] [-c PATH]... [-w PATH]... -- COMMAND [ARGS...]
// Runs COMMAND RUNS times (default 1) and prints one line per run: its wall-clock seconds, its
// peak resident memory in KiB and the CPU time it used (user + system, its children included),
// in seconds, as "SECONDS KIB CPU_SECONDS". Exits 1 if a run fails.
//
// Before each run, outside the timed span, each PATH given with -c is cleared (a file removed, a
// folder emptied), so that the run writes its outputs afresh; each PATH given with -w (a file, or
// the files of a folder) is read through, so that the run finds its inputs in the page cache
// (the kernel of the development machine drops pages it has not seen used for a while even with
// memory to spare); then everything written earlier is flushed to the disk and the machine is
// left to settle for a second, so that no run
// pays for writing back what another wrote, nor for the blocks freed just before it (on a
// virtual disk that passes freed blocks on to its host, the host's work goes on for a while).
// Without -c, what the runs before left stays, and the run writes over it.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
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

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

void readThrough(const std::filesystem::path& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
            readThrough(entry.path());
        }
        return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    static std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 1;
    std::vector<std::filesystem::path> cleared, warmed;
    int at = 1;
    for (; at + 1 < argc; at += 2) {
        if (std::strcmp(argv[at], "-n") == 0) {
            runs = std::atoi(argv[at + 1]);
        } else if (std::strcmp(argv[at], "-c") == 0) {
            cleared.emplace_back(argv[at + 1]);
        } else if (std::strcmp(argv[at], "-w") == 0) {
            warmed.emplace_back(argv[at + 1]);
        } else {
            break;
        }
    }
    if (at < argc && std::strcmp(argv[at], "--") == 0) ++at;
    if (at >= argc || runs < 1) {
        std::fprintf(stderr,
                     "usage: measure [-n RUNS] [-c PATH]... [-w PATH]... -- COMMAND [ARGS...]\n");
        return 2;
    }
    for (int run = 0; run < runs; ++run) {
        for (const auto& path : cleared) clear(path);
        for (const auto& path : warmed) readThrough(path);
        ::sync();
        std::this_thread::sleep_for(std::chrono::seconds(1));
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
        std::printf("%.3f %ld %.3f\n", wall, usage.ru_maxrss,
                    seconds(usage.ru_utime) + seconds(usage.ru_stime));
    }
    return 0;
}
