#pragma once

#include <cstdint>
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

}  // namespace testing_support
