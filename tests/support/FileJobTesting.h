#pragma once

// What the file job tests share: a whole job, run through to its output.

#include <filesystem>
#include <string>

#include "cipher/FileJob.h"
#include "support/RecordingObserver.h"

namespace testing_support {

// Runs a file job from `source` into `output` with the key text `key` and puts the output in
// place, keeping the source: FileJob, run(), finish(false). Whatever fails is thrown.
inline void runFileJob(const std::filesystem::path& source, const std::filesystem::path& output,
                       const std::string& key, kavrel::JobObserver& observer,
                       const kavrel::FileJob::Options& options = {}) {
    kavrel::FileJob job(source, output, options);
    job.run(kavrel::KeyStream(key), observer);
    job.finish(false);
}

// The same, for a test that does not look at what the job reports.
inline void runFileJob(const std::filesystem::path& source, const std::filesystem::path& output,
                       const std::string& key, const kavrel::FileJob::Options& options = {}) {
    RecordingObserver observer;
    runFileJob(source, output, key, observer, options);
}

}  // namespace testing_support
