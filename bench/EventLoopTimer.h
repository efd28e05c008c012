#pragma once

// Timing a job that runs inside a click on the window's thread: the gaps between turns of the
// event loop, how the thread spent each (the scheduler's own account), the moments at which an
// archive job moves from one file to the next, and the memory the program took meanwhile.

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace kavrel::bench {

// User + system CPU time, in seconds, of RUSAGE_SELF or RUSAGE_CHILDREN.
double cpuSeconds(int who);

// The figures of one job on a screen.
struct JobRun {
    double seconds = 0;
    double cpuSeconds = 0;    // the whole program's, user + system
    double longestGapMs = 0;  // between two turns of the event loop
    // How the window's thread spent the longest gap: running (the job's own work, and on a
    // virtual machine whatever its host held the processor back for), waiting for a processor
    // that other threads held, and blocked (in the kernel: the disk, a lock).
    double longestGapRunningMs = 0;
    double longestGapWaitingMs = 0;
    double longestGapBlockedMs() const {  // the rest; the scheduler's clocks are coarse
        return std::max(0.0, longestGapMs - longestGapRunningMs - longestGapWaitingMs);
    }
    // How far the program's resident memory rose above what it held at the start (MiB).
    double peakGrowthMiB = 0;
};

// Times a job that runs inside a click on a screen's start button: start() right before the
// click, stop() right after it returns. Meanwhile a 1 ms timer records each turn of the event
// loop, with the time this thread had spent running and waiting for a processor by then (the
// scheduler's own account, /proc/thread-self/schedstat); the gaps are those between two turns,
// from the start to the first and from the last to the job's end included. How the thread spent a
// gap tells the job's own work from the time it waited for a processor held by other programs,
// or was blocked in the kernel. The peak of the program's resident memory is reset at the start
// (/proc/self/clear_refs) and read at the end.
class JobTimer {
public:
    JobTimer();
    ~JobTimer();
    JobTimer(const JobTimer&) = delete;
    JobTimer& operator=(const JobTimer&) = delete;

    void start();
    void stop();

    // Nanoseconds since start(); may be read from any thread.
    qint64 nsecsElapsed() const { return clock_.nsecsElapsed(); }

    JobRun result() const;

    // Every gap, in nanoseconds, in the order they ended.
    std::vector<qint64> gapsNs() const;

    // The longest gap (ms) in which one of `moments` (nanoseconds since start()) fell, and the
    // longest in which none fell; 0 when there is no such gap.
    std::pair<double, double> longestGapsSplitBy(const std::vector<qint64>& moments) const;

    // Shows on stderr every gap longer than `thresholdNs`, with how the thread spent it, how
    // many of `moments` fell in it, and the time of day it began and ended (as strace -tt writes
    // it).
    void showGapsOver(qint64 thresholdNs, const std::vector<qint64>& moments = {}) const;

private:
    struct Turn {
        qint64 wall;
        qint64 running;  // nanoseconds this thread had run, in all
        qint64 waiting;  // nanoseconds it had waited for a processor, in all
    };
    Turn now() const;

    QElapsedTimer clock_;
    QTimer ticker_;
    int schedstat_ = -1;  // /proc/thread-self/schedstat of the window's thread
    std::vector<Turn> turns_;
    Turn before_{};
    qint64 wallClockAtStartNs_ = 0;  // CLOCK_REALTIME, to set the gaps beside an strace -tt log
    double cpuBefore_ = 0;
    double cpuAfter_ = 0;
    long residentBeforeKiB_ = 0;
    long peakResidentKiB_ = 0;
};

// Notes, from a thread of its own, the moments at which files directly in a folder are opened
// or created while a job runs (inotify): where an archive job leaves one file for the next.
class FileEvents {
public:
    // `events`: an inotify mask, IN_OPEN for the sources a pack reads, IN_CREATE for the files
    // an unpack writes.
    FileEvents(const std::filesystem::path& folder, std::uint32_t events);
    ~FileEvents();
    FileEvents(const FileEvents&) = delete;
    FileEvents& operator=(const FileEvents&) = delete;

    // Starts noting; each moment is read from `timer` when the event arrives.
    void start(const JobTimer& timer);
    // Stops noting; returns the moments noted, in nanoseconds since the timer's start, one per
    // event, in order.
    std::vector<qint64> stop();

private:
    int inotify_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
    std::vector<qint64> moments_;
    alignas(std::uint32_t) char buffer_[16 * 1024];
};

}  // namespace kavrel::bench
