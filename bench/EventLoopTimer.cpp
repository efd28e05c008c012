/*
 * Times one job on the thread that runs the event loop and notes, on a second thread, when files
 * in a folder are touched meanwhile. JobTimer::start() takes the readings before the job, a ticker
 * appends a Turn whenever the loop gets round to it, and stop() adds the closing Turn and the
 * readings after it. The result functions work only from those stored turns, so they are called
 * after stop(). FileEvents stamps its events with the same timer's clock, which lets its moments
 * be laid over the gaps between turns.
 */
#include "EventLoopTimer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kavrel::bench {

namespace {

// "HH:MM:SS.micros" in local time, as strace -tt writes it.
std::string timeOfDay(qint64 realtimeNs) {
    const time_t seconds = time_t(realtimeNs / 1'000'000'000);
    tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    // The remainder below a second is cut to whole microseconds: 5'000'042'000 ns leaves 42'000
    // ns, printed as ".000042".
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06lld", local.tm_hour, local.tm_min,
                  local.tm_sec, (long long)(realtimeNs % 1'000'000'000 / 1000));
    return text;
}

// A "Vm...:" figure of /proc/self/status, in KiB; 0 when it cannot be read.
long memoryStatusKiB(const char* name) {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return 0;
    char line[256];
    long value = 0;
    const std::size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // The colon must follow at once, so a longer field name that merely begins with `name`
        // does not match. atol then skips the padding and stops at the unit.
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            value = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// Sets the peak resident memory (VmHWM) back to what the program holds now.
void resetPeakResident() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (::write(fd, "5", 1) != 1) {
        // the peak then counts from the program's start; the figure shows it, no harm done
    }
    ::close(fd);
}

}  // namespace

double cpuSeconds(int who) {
    // RUSAGE_SELF sums all threads of the process; RUSAGE_CHILDREN counts only children that have
    // ended and been waited for.
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

JobTimer::JobTimer() {
    // Room for 65,536 turns, about 65 s at one per millisecond, so that growing the vector does
    // not add to the gaps being measured until then.
    turns_.reserve(1 << 16);
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(1);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { turns_.push_back(now()); });
}

JobTimer::~JobTimer() {
    if (schedstat_ >= 0) ::close(schedstat_);
}

JobTimer::Turn JobTimer::now() const {
    Turn turn{clock_.nsecsElapsed(), 0, 0};
    char text[96];
    // Reading at offset 0 gets fresh figures each time without a seek. With no file open or a
    // failed read, running and waiting stay 0 and only the wall time counts.
    const ssize_t length = ::pread(schedstat_, text, sizeof text - 1, 0);
    if (length > 0) {
        text[length] = '\0';
        long long running = 0, waiting = 0;
        if (std::sscanf(text, "%lld %lld", &running, &waiting) == 2) {
            turn.running = running;
            turn.waiting = waiting;
        }
    }
    return turn;
}

void JobTimer::start() {
    // Opened by the window's thread, the file goes on describing that thread.
    if (schedstat_ < 0) schedstat_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    // The peak is reset before the resident size is read, so both start from about the same level.
    resetPeakResident();
    residentBeforeKiB_ = memoryStatusKiB("VmRSS");
    ticker_.start();
    cpuBefore_ = cpuSeconds(RUSAGE_SELF);
    timespec wallClock{};
    clock_gettime(CLOCK_REALTIME, &wallClock);
    wallClockAtStartNs_ = qint64(wallClock.tv_sec) * 1'000'000'000 + wallClock.tv_nsec;
    // Started right after the real-time clock is read, so that wallClockAtStartNs_ plus a turn's
    // wall time gives its time of day.
    clock_.start();
    before_ = now();
    // now() itself took a moment; zero makes the first gap begin at the start, as gapsNs() and
    // longestGapsSplitBy() also assume.
    before_.wall = 0;
}

void JobTimer::stop() {
    // Taken first, so the readings below do not lengthen the job. It closes the last gap and
    // guarantees that turns_ is not empty, which result() and showGapsOver() rely on for back().
    turns_.push_back(now());
    cpuAfter_ = cpuSeconds(RUSAGE_SELF);
    peakResidentKiB_ = memoryStatusKiB("VmHWM");
    ticker_.stop();
    // Left at -1, the descriptor is not closed a second time by the destructor.
    if (schedstat_ >= 0) ::close(std::exchange(schedstat_, -1));
}

JobRun JobTimer::result() const {
    Turn previous = before_;
    JobRun run;
    for (const Turn& turn : turns_) {
        const double gap = double(turn.wall - previous.wall) / 1e6;
        // Of equally long gaps the first is kept. Running and waiting are running totals, hence
        // the differences between neighbouring turns.
        if (gap > run.longestGapMs) {
            run.longestGapMs = gap;
            run.longestGapRunningMs = double(turn.running - previous.running) / 1e6;
            run.longestGapWaitingMs = double(turn.waiting - previous.waiting) / 1e6;
        }
        previous = turn;
    }
    run.seconds = double(turns_.back().wall) / 1e9;
    run.cpuSeconds = cpuAfter_ - cpuBefore_;
    // Clamped at 0 in case the peak reads lower than the size at the start; KiB become MiB.
    run.peakGrowthMiB = double(std::max(0L, peakResidentKiB_ - residentBeforeKiB_)) / 1024;
    return run;
}

std::vector<qint64> JobTimer::gapsNs() const {
    std::vector<qint64> gaps;
    gaps.reserve(turns_.size());
    qint64 previous = 0;
    for (const Turn& turn : turns_) {
        // Turns at 1, 2 and 9 ms give gaps of 1, 1 and 7 ms; together they add up to the whole
        // job.
        gaps.push_back(turn.wall - previous);
        previous = turn.wall;
    }
    return gaps;
}

std::pair<double, double> JobTimer::longestGapsSplitBy(const std::vector<qint64>& moments) const {
    qint64 holding = 0;
    qint64 notHolding = 0;
    qint64 previous = 0;
    auto next = moments.begin();
    for (const Turn& turn : turns_) {
        bool holds = false;
        // One pass over both lists, so `moments` must be in ascending order. A moment belongs to
        // the gap that ends at or after it: with turns at 1, 2 and 9 ms, a moment at 5 ms makes 7
        // ms the longest holding gap and 1 ms the longest other.
        while (next != moments.end() && *next <= turn.wall) {
            // False only for moments at or before the start, which are passed over without marking
            // the first gap.
            holds = holds || *next > previous;
            ++next;
        }
        qint64& longest = holds ? holding : notHolding;
        longest = std::max(longest, turn.wall - previous);
        previous = turn.wall;
    }
    return {double(holding) / 1e6, double(notHolding) / 1e6};
}

void JobTimer::showGapsOver(qint64 thresholdNs, const std::vector<qint64>& moments) const {
    const qint64 end = turns_.back().wall;
    Turn previous = before_;
    for (const Turn& turn : turns_) {
        const qint64 gap = turn.wall - previous.wall;
        if (gap > thresholdNs) {
            // Same boundaries as in longestGapsSplitBy(), but each gap scans the whole list, so
            // order does not matter here.
            const auto held = std::count_if(moments.begin(), moments.end(), [&](qint64 moment) {
                return moment > previous.wall && moment <= turn.wall;
            });
            const qint64 running = turn.running - previous.running;
            const qint64 waiting = turn.waiting - previous.waiting;
            std::fprintf(stderr,
                         "gap of %.1f ms (running %.1f, waiting for a core %.1f, blocked %.1f) "
                         "ending %.1f ms into a %.1f ms job, %d file boundaries in it, %s to %s\n",
                         double(gap) / 1e6, double(running) / 1e6, double(waiting) / 1e6,
                         double(std::max<qint64>(0, gap - running - waiting)) / 1e6,
                         double(turn.wall) / 1e6, double(end) / 1e6, int(held),
                         timeOfDay(wallClockAtStartNs_ + previous.wall).c_str(),
                         timeOfDay(wallClockAtStartNs_ + turn.wall).c_str());
        }
        previous = turn;
    }
}

FileEvents::FileEvents(const std::filesystem::path& folder, std::uint32_t events)
    : inotify_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    // The descriptor is non-blocking because start() drains it until a read finds nothing; a
    // blocking one would hang there.
    if (inotify_ < 0 || inotify_add_watch(inotify_, folder.c_str(), events) < 0) {
        std::fprintf(stderr, "cannot watch %s for file events: %s\n", folder.c_str(),
                     std::strerror(errno));
        std::exit(1);
    }
}

FileEvents::~FileEvents() {
    // Destroying a thread that is still joinable ends the program, and the reader must be done
    // with the descriptor before it is closed.
    if (reader_.joinable()) stop();
    ::close(inotify_);
}

void FileEvents::start(const JobTimer& timer) {
    while (::read(inotify_, buffer_, sizeof buffer_) > 0) {
        // events from before the job: not its own
    }
    moments_.clear();
    stopping_ = false;
    // The reader keeps a reference to `timer`, which must outlive it. From here until the join,
    // buffer_ and moments_ belong to this thread alone.
    reader_ = std::thread([this, &timer] {
        pollfd watched{inotify_, POLLIN, 0};
        while (!stopping_) {
            // The 5 ms limit lets the loop notice stopping_ even when no event arrives.
            if (::poll(&watched, 1, 5) <= 0) continue;
            // Read once per batch, before the read, so events fetched together share one moment
            // and the list stays ascending.
            const qint64 now = timer.nsecsElapsed();
            const ssize_t count = ::read(inotify_, buffer_, sizeof buffer_);
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer_ + at);
                if (event->len > 0) moments_.push_back(now);  // a file in the folder, not itself
                // Records vary in length: a fixed header, then `len` bytes of name.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    });
}

std::vector<qint64> FileEvents::stop() {
    stopping_ = true;
    // After the join nothing else writes moments_, so it can be copied without a lock.
    reader_.join();
    return moments_;
}

}  // namespace kavrel::bench
