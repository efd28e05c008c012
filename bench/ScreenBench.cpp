#include "ScreenBench.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "cipher/Job.h"
#include "screens/ScreenJob.h"

namespace kavrel::bench {

namespace {

// "HH:MM:SS.micros" in local time, as strace -tt writes it.
std::string timeOfDay(qint64 realtimeNs) {
    const time_t seconds = time_t(realtimeNs / 1'000'000'000);
    tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06lld", local.tm_hour, local.tm_min,
                  local.tm_sec, (long long)(realtimeNs % 1'000'000'000 / 1000));
    return text;
}

}  // namespace

ScreenBenchApplication::ScreenBenchApplication(int& argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    application_.emplace(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
}

void fail(const QString& what) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(what));
    std::exit(1);
}

QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::filesystem::path fsPath(const QString& text) { return QFile::encodeName(text).toStdString(); }

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::uintmax_t bytesIn(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error))
        return std::filesystem::file_size(path, error);
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        total += entry.file_size(error);
    }
    return total;
}

namespace {

// What a job has written of `output` so far: a file is written beside its name (".NAME.kavrel-
// partial-...") until it is complete; a folder holds those of its files.
std::uintmax_t bytesWritten(const std::filesystem::path& output) {
    std::uintmax_t total = bytesIn(output);
    std::error_code error;
    if (std::filesystem::is_directory(output, error)) return total;
    std::string partial(1, '.');
    partial.append(output.filename().string()).append(".kavrel-partial-");
    for (const auto& entry : std::filesystem::directory_iterator(output.parent_path(), error)) {
        if (entry.path().filename().string().starts_with(partial)) total += entry.file_size(error);
    }
    return total;
}

std::vector<std::filesystem::path>& jobInputs() {
    static std::vector<std::filesystem::path> inputs;
    return inputs;
}

void readThrough(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;  // not made yet
    static std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

}  // namespace

void setJobInputs(std::vector<std::filesystem::path> inputs) { jobInputs() = std::move(inputs); }

void writeBackEarlierJobs() {
    for (const std::filesystem::path& input : jobInputs()) {
        std::error_code error;
        if (std::filesystem::is_directory(input, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(input, error)) {
                readThrough(entry.path());
            }
        } else {
            readThrough(input);
        }
    }
    ::sync();
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

void printSeries(const std::string& name, const Series& values, int decimals) {
    std::printf("%s", name.c_str());
    for (const double value : values) std::printf(" %.*f", decimals, value);
    std::printf("\n");
}

JobTimer::JobTimer() {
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
    ticker_.start();
    cpuBefore_ = cpuSeconds(RUSAGE_SELF);
    timespec wallClock{};
    clock_gettime(CLOCK_REALTIME, &wallClock);
    wallClockAtStartNs_ = qint64(wallClock.tv_sec) * 1'000'000'000 + wallClock.tv_nsec;
    clock_.start();
    before_ = now();
    before_.wall = 0;
}

void JobTimer::stop() {
    turns_.push_back(now());
    cpuAfter_ = cpuSeconds(RUSAGE_SELF);
    ticker_.stop();
    if (schedstat_ >= 0) ::close(std::exchange(schedstat_, -1));
}

JobRun JobTimer::result() const {
    Turn previous = before_;
    JobRun run;
    for (const Turn& turn : turns_) {
        const double gap = double(turn.wall - previous.wall) / 1e6;
        if (gap > run.longestGapMs) {
            run.longestGapMs = gap;
            run.longestGapRunningMs = double(turn.running - previous.running) / 1e6;
            run.longestGapWaitingMs = double(turn.waiting - previous.waiting) / 1e6;
        }
        previous = turn;
    }
    run.seconds = double(turns_.back().wall) / 1e9;
    run.cpuSeconds = cpuAfter_ - cpuBefore_;
    return run;
}

std::vector<qint64> JobTimer::gapsNs() const {
    std::vector<qint64> gaps;
    gaps.reserve(turns_.size());
    qint64 previous = 0;
    for (const Turn& turn : turns_) {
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
        while (next != moments.end() && *next <= turn.wall) {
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
    if (inotify_ < 0 || inotify_add_watch(inotify_, folder.c_str(), events) < 0) {
        fail(QStringLiteral("cannot watch %1 for file events").arg(text(folder)));
    }
}

FileEvents::~FileEvents() {
    if (reader_.joinable()) stop();
    ::close(inotify_);
}

void FileEvents::start(const JobTimer& timer) {
    while (::read(inotify_, buffer_, sizeof buffer_) > 0) {
        // events from before the job: not its own
    }
    moments_.clear();
    stopping_ = false;
    reader_ = std::thread([this, &timer] {
        pollfd watched{inotify_, POLLIN, 0};
        while (!stopping_) {
            if (::poll(&watched, 1, 5) <= 0) continue;
            const qint64 now = timer.nsecsElapsed();
            const ssize_t count = ::read(inotify_, buffer_, sizeof buffer_);
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer_ + at);
                if (event->len > 0) moments_.push_back(now);  // a file in the folder, not itself
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    });
}

std::vector<qint64> FileEvents::stop() {
    stopping_ = true;
    reader_.join();
    return moments_;
}

namespace {

ScreenRun measureJob(const std::function<void()>& job, FileEvents* boundaries) {
    writeBackEarlierJobs();
    JobTimer timer;
    QObject receiver;
    std::atomic<bool> jobOver{false};
    std::atomic<qint64> longestWait{0};
    timer.start();
    if (boundaries != nullptr) boundaries->start(timer);
    std::thread poster([&] {
        while (!jobOver) {
            const qint64 posted = timer.nsecsElapsed();
            QMetaObject::invokeMethod(
                &receiver,
                [&, posted] {
                    const qint64 waited = timer.nsecsElapsed() - posted;
                    if (waited > longestWait) longestWait = waited;
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    job();
    timer.stop();
    jobOver = true;
    poster.join();
    std::vector<qint64> moments;
    if (boundaries != nullptr) moments = boundaries->stop();
    QCoreApplication::processEvents();  // the events posted last, before `receiver` goes

    // The first file of an archive job is where the job starts, not a boundary between files.
    if (!moments.empty()) moments.erase(moments.begin());
    if (qEnvironmentVariableIsSet("KAVREL_BENCH_SHOW_GAPS")) {
        timer.showGapsOver(20'000'000, moments);
    }
    ScreenRun run;
    static_cast<JobRun&>(run) = timer.result();
    run.longestWaitMs = double(longestWait) / 1e6;
    run.gapsNs = timer.gapsNs();
    if (boundaries != nullptr) {
        run.boundariesWatched = true;
        std::tie(run.boundaryGapMs, run.otherGapMs) = timer.longestGapsSplitBy(moments);
    }
    return run;
}

}  // namespace

ScreenRun measureClick(QAbstractButton* start, FileEvents* boundaries) {
    return measureJob([start] { start->click(); }, boundaries);
}

ScreenRun measureBusyLoop(double seconds, const std::function<void()>& meanwhile) {
    std::vector<std::uint8_t> from(kJobBlockSize, 1), to(kJobBlockSize);
    return measureJob(
        [&] {
            // The loop goes on until `meanwhile` is done too, so that waiting for its thread
            // never counts as a gap.
            std::atomic<bool> otherDone{!meanwhile};
            std::thread other;
            if (meanwhile) {
                other = std::thread([&] {
                    meanwhile();
                    otherDone = true;
                });
            }
            QElapsedTimer running, sinceEvents;
            running.start();
            sinceEvents.start();
            while (double(running.nsecsElapsed()) < seconds * 1e9 || !otherDone) {
                if (sinceEvents.elapsed() >= ScreenJobObserver::kEventIntervalMs) {
                    QCoreApplication::processEvents();
                    sinceEvents.start();
                }
                std::memcpy(to.data(), from.data(), to.size());
                asm volatile("" : : "r"(to.data()) : "memory");  // the copy is not optimised away
            }
            if (other.joinable()) other.join();
        },
        nullptr);
}

void ScreenSeries::add(const ScreenRun& run) {
    seconds.push_back(run.seconds);
    cpuSeconds.push_back(run.cpuSeconds);
    longestGapMs.push_back(run.longestGapMs);
    longestGapRunningMs.push_back(run.longestGapRunningMs);
    longestGapWaitingMs.push_back(run.longestGapWaitingMs);
    longestGapBlockedMs.push_back(run.longestGapBlockedMs());
    longestWaitMs.push_back(run.longestWaitMs);
    if (run.boundariesWatched) {
        boundaryGapMs.push_back(run.boundaryGapMs);
        otherGapMs.push_back(run.otherGapMs);
    }
    allGapsNs.insert(allGapsNs.end(), run.gapsNs.begin(), run.gapsNs.end());
}

void ScreenSeries::print(const std::string& prefix) const {
    printSeries(prefix + "_screen_seconds", seconds, 3);
    printSeries(prefix + "_screen_cpu_seconds", cpuSeconds, 3);
    printSeries(prefix + "_gap_ms", longestGapMs, 1);
    printSeries(prefix + "_gap_running_ms", longestGapRunningMs, 1);
    printSeries(prefix + "_gap_waiting_ms", longestGapWaitingMs, 1);
    printSeries(prefix + "_gap_blocked_ms", longestGapBlockedMs, 1);
    printSeries(prefix + "_wait_ms", longestWaitMs, 1);
    if (!boundaryGapMs.empty()) {
        printSeries(prefix + "_boundary_gap_ms", boundaryGapMs, 1);
        printSeries(prefix + "_other_gap_ms", otherGapMs, 1);
    }
    std::vector<qint64> gaps = allGapsNs;
    std::sort(gaps.begin(), gaps.end());
    const auto rank = [&](double share) {
        if (gaps.empty()) return 0.0;
        const auto at = std::size_t(std::ceil(share * double(gaps.size()))) - 1;
        return double(gaps[std::min(at, gaps.size() - 1)]) / 1e6;
    };
    printSeries(prefix + "_gap_p99_ms", {rank(0.99)}, 1);
    printSeries(prefix + "_gap_worst_ms", {rank(1.0)}, 1);
}

void ProgramSeries::print(const std::string& prefix) const {
    printSeries(prefix + "_cli_seconds", seconds, 3);
    printSeries(prefix + "_cli_cpu_seconds", cpuSeconds, 3);
}

double stopLatencyMs(QAbstractButton* start, QAbstractButton* stop,
                     const std::filesystem::path& output, std::uintmax_t bytesBeforeClick,
                     const std::function<bool()>& failed) {
    writeBackEarlierJobs();
    std::atomic<qint64> clickedAt{-1};
    std::atomic<bool> jobOver{false};
    QElapsedTimer clock;
    clock.start();
    std::thread person([&] {
        while (!jobOver && bytesWritten(output) < bytesBeforeClick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (jobOver) return;
        clickedAt = clock.nsecsElapsed();
        QMetaObject::invokeMethod(stop, &QAbstractButton::click, Qt::QueuedConnection);
    });
    start->click();
    const qint64 end = clock.nsecsElapsed();
    jobOver = true;
    person.join();
    if (clickedAt < 0 || !failed()) return -1;
    return double(end - clickedAt) / 1e6;
}

QByteArray runTimed(const QString& program, const QStringList& arguments, const QByteArray& input,
                    ProgramSeries& series, const QString& folder) {
    writeBackEarlierJobs();
    QProcess process;
    if (!folder.isEmpty()) process.setWorkingDirectory(folder);
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        fail(QStringLiteral("%1 %2 failed: %3")
                 .arg(program, arguments.value(0),
                      QString::fromLocal8Bit(process.readAllStandardError()).trimmed()));
    }
    series.seconds.push_back(double(clock.nsecsElapsed()) / 1e9);
    series.cpuSeconds.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpuBefore);
    return process.readAllStandardOutput();
}

void runRounds(int pairs, const std::vector<JobPair>& jobs,
               const std::vector<std::function<void()>>& after) {
    for (int round = 0; round < pairs; ++round) {
        for (const JobPair& pair : jobs) {
            const bool screenFirst = round % 2 == 0;
            if (pair.screen && screenFirst) pair.screen();
            if (pair.cli) pair.cli();
            if (pair.screen && !screenFirst) pair.screen();
        }
        for (const std::function<void()>& job : after) job();
    }
}

}  // namespace kavrel::bench
