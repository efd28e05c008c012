#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cipher/Job.h"

namespace testing_support {

// Records what a job reports and stops it when told to.
struct RecordingObserver : kavrel::JobObserver {
    int stopBeforeRead = -1;  // stop when asked for the n-th time (from 0)
    int asked = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;

    bool stopRequested() override { return asked++ == stopBeforeRead; }
    void progressed(std::uint64_t position, std::uint64_t size) override {
        progress.emplace_back(position, size);
    }
};

// Calls `act` once, at the first progress report of a job: where another program's doing lands
// while a job runs.
struct ActingObserver : RecordingObserver {
    std::function<void()> act;
    void progressed(std::uint64_t position, std::uint64_t size) override {
        RecordingObserver::progressed(position, size);
        if (act) std::exchange(act, nullptr)();
    }
};

// What `action` failed with, or "(no failure)".
inline std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

}  // namespace testing_support
