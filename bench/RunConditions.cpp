#include "RunConditions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <thread>

namespace kavrel::bench {

namespace {

void readFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;  // not made yet
    std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

}  // namespace

void clearPath(const std::filesystem::path& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    } else {
        std::filesystem::remove(path, ignored);
    }
}

void readThrough(const std::filesystem::path& path) {
    std::error_code ignored;
    if (!std::filesystem::is_directory(path, ignored)) {
        readFile(path);
        return;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
        if (entry.is_regular_file(ignored)) readFile(entry.path());
    }
}

void levelMemory(const std::filesystem::path& scratch, std::uintmax_t bytes) {
    if (bytes == 0) return;
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(scratch.c_str());
        std::exit(1);
    }
    // Written in large pieces: the page cache takes memory in pieces as large as the writes (up
    // to a limit), and memory freed in small pieces does not level larger ones (see the header).
    // Given back when done: a program that kavrel_measure starts counts its memory at the start
    // in its peak.
    const std::vector<char> block(std::size_t(16) << 20, 'x');
    for (std::uintmax_t left = bytes; left > 0;) {
        const ssize_t written =
            ::write(fd, block.data(), std::min<std::uintmax_t>(left, block.size()));
        if (written <= 0) {
            std::perror(scratch.c_str());
            std::exit(1);
        }
        left -= std::uintmax_t(written);
    }
    ::close(fd);
    ::unlink(scratch.c_str());
}

void prepareRun(const RunConditions& conditions) {
    for (const std::filesystem::path& input : conditions.inputs) readThrough(input);
    ::sync();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    levelMemory(conditions.scratch, conditions.levelBytes);
}

std::vector<std::size_t> rotatedOrder(std::size_t count, int round) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    if (count > 0) {
        std::rotate(order.begin(), order.begin() + std::ptrdiff_t(std::size_t(round) % count),
                    order.end());
    }
    return order;
}

}  // namespace kavrel::bench
