// The screens and the save-file: Stop counts until the output has taken its name, and after it
// keeps what was read beside the complete output; a termination signal stops a job as Stop does,
// or ends the program all the same when its job waits for good. Linux: the moments of a job are
// reached through SystemCallHooks, and what a program waits for is seen in /proc.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "ArchiveScreenFixture.h"
#include "FileScreens.h"
#include "screens/EndingSignals.h"
#include "support/ReferenceArchive.h"
#include "support/SystemCallHooks.h"

namespace kavrel::testing_screens {
namespace {

using testing_support::privateFilesIn;
using testing_support::randomBytes;
using testing_support::readFile;
using testing_support::writeFile;
namespace hooks = testing_support::hooks;

const Bytes kEarlier = reference::bytesOf("the earlier file, to be kept");
constexpr char kKey[] = "1101001";

enum class Moment { work, flush, afterRename };

// A job screen, filled in for a job that replaces an earlier file and deletes what it read.
struct ScreenJob {
    const char* label;
    QWidget* (*screen)();
    const char* start;  // the start button
    const char* stop;   // the Stop button
};

const ScreenJob kScreenJobs[] = {
    {"EncryptFile", [] { return static_cast<QWidget*>(Form7); }, "Button3", "BitBtn3"},
    {"Pack", [] { return static_cast<QWidget*>(Form10); }, "Button1", "BitBtn5"},
    {"Unpack", [] { return static_cast<QWidget*>(Form11); }, "Button3", "BitBtn5"},
};

struct StopCase {
    const ScreenJob* job;
    Moment moment;
    std::string label;
};

std::vector<StopCase> stopCases() {
    std::vector<StopCase> cases;
    for (const ScreenJob& job : kScreenJobs) {
        cases.push_back({&job, Moment::work, std::string(job.label) + "DuringTheWork"});
        cases.push_back({&job, Moment::flush, std::string(job.label) + "DuringTheFlush"});
        cases.push_back({&job, Moment::afterRename, std::string(job.label) + "AfterTheRename"});
    }
    return cases;
}

void PrintTo(const StopCase& stopCase, std::ostream* out) { *out << stopCase.label; }

class SaveFileScreenTest : public ArchiveScreenTest,
                           public ::testing::WithParamInterface<StopCase> {
protected:
    // Fills in the screen for its job; returns the output it replaces and what it would delete.
    std::pair<std::filesystem::path, std::filesystem::path> fillIn(const ScreenJob& job) {
        const Bytes content = randomBytes(3 * kJobBlockSize, 4);
        std::filesystem::create_directory(work / "out");
        QWidget* screen = job.screen();
        auto* deleteBox = control<QCheckBox>(screen, "CheckBox1");
        if (screen == Form7) {
            const auto source = sourceFile("s.txt", content);
            fill(Form7, "Edit2", pathText(source));
            fill(Form7, "Edit4", pathText(work / "out"));
            fill(Form7, "Edit1", "s.kav");
            deleteBox->setChecked(true);
            return {work / "out" / "s.kav", source};
        }
        if (screen == Form10) {
            const auto source = sourceFile("s.txt", content);
            fillEncryptionScreen({source}, work / "out", "s.kva", "12");
            deleteBox->setChecked(true);
            return {work / "out" / "s.kva", source};
        }
        const auto archive = work / "a.kva";
        writeFile(archive, reference::buildArchive({"s.txt"}, {content}, kKey));
        fillDecryptionScreen(archive, work / "out", kKey);
        deleteBox->setChecked(true);
        return {work / "out" / "s.txt", archive};
    }

    // Presses Stop, from the event loop, once `now` says so.
    void stopWhen(QWidget* screen, const char* stop, std::function<bool()> now) {
        auto* timer = new QTimer(screen);
        QObject::connect(timer, &QTimer::timeout, timer, [=, this] {
            if (!now()) return;
            timer->stop();
            // Where a person can press it: shown, as long as the job may still be stopped.
            EXPECT_TRUE(shown(control(screen, stop))) << stop;
            click(screen, stop);
            clicked = true;
            timer->deleteLater();
        });
        timer->start(1);
    }

    // Holds the system's work (a flush) until Stop was pressed, for at most two seconds.
    void waitForTheClick() {
        for (int i = 0; i < 2000 && !clicked; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    hooks::Scope watching;
    std::atomic<bool> flushing{false};
    std::atomic<bool> renamed{false};
    std::atomic<bool> clicked{false};
};

TEST_P(SaveFileScreenTest, StopKeepsTheEarlierFileUntilTheNameIsTakenAndTheSourceAlways) {
    const ScreenJob& job = *GetParam().job;
    const Moment moment = GetParam().moment;
    QWidget* screen = job.screen();
    const auto run = [&] {
        const auto [output, source] = fillIn(job);
        writeFile(output, kEarlier);
        std::optional<DuringJob> duringWork;
        if (moment == Moment::work) {
            duringWork.emplace(screen, [&] {
                click(screen, job.stop);
                clicked = true;
            });
        }
        if (moment == Moment::flush) {
            hooks::duringFileFlush = [this] {
                flushing = true;
                waitForTheClick();
            };
            stopWhen(screen, job.stop, [this] { return flushing.load(); });
        }
        if (moment == Moment::afterRename) {
            const std::string name = output.filename().string();
            hooks::afterRename = [this, name](const std::string& to) {
                if (to == name) renamed = true;
            };
            hooks::duringFolderFlush = [this] {
                if (renamed) waitForTheClick();
            };
            stopWhen(screen, job.stop, [this] { return renamed.load(); });
        }
        click(screen, job.start);
        EXPECT_TRUE(clicked);
        auto* sign = control(screen, "Image2");
        if (moment == Moment::afterRename) {
            // The output is complete under its name, and what it was made from stays.
            ASSERT_TRUE(shown(sign));
            EXPECT_TRUE(sign->toolTip().contains(text("Остановлено")))
                << sign->toolTip().toStdString();
            EXPECT_NE(readFile(output), kEarlier);
            EXPECT_TRUE(std::filesystem::exists(source));
        } else {
            ASSERT_TRUE(shown(sign));
            EXPECT_TRUE(sign->toolTip().contains(text("остался прежним")))
                << sign->toolTip().toStdString();
            EXPECT_EQ(readFile(output), kEarlier);
            EXPECT_TRUE(std::filesystem::exists(source));
        }
        EXPECT_TRUE(privateFilesIn(output.parent_path()).empty());
    };
    if (screen == Form11) {
        openDecryptionScreen();
        run();
    } else {
        visit(screen, run);
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, SaveFileScreenTest, ::testing::ValuesIn(stopCases()), caseLabel);

// How long a program may take to end before the test gives up on it: far beyond the two seconds
// it is given, so that only a fault reaches it.
constexpr auto kPatience = std::chrono::seconds(20);

// Whether `done` holds within kPatience, looked at every 10 ms.
bool waitFor(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The names of this process's threads.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream name(thread.path() / "comm");
        std::getline(name, names.emplace_back());
    }
    return names;
}

// The window program in a process of its own, which a signal may end: it answers the ending
// signals, runs `start` from its event loop, and ends as main() ends it. The process is a fork of
// the test's, screens and all; Qt's pooled threads (which scale pictures) are ended first, as a
// fork has only the thread that calls it, and the program starts its own.
class ProgramProcess {
public:
    explicit ProgramProcess(const std::function<void()>& start) {
        // A thread that has finished its work takes a moment more to leave the process.
        QThreadPool::globalInstance()->waitForDone();
        if (!waitFor([] { return threadNames().size() == 1; })) {
            ADD_FAILURE() << "threads besides the test's, which a fork would lose: "
                          << ::testing::PrintToString(threadNames());
            return;
        }
        if (::pipe2(loopEnded_, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ != 0) {
            ::close(loopEnded_[1]);
            return;
        }
        stopJobsOnEndingSignals();
        QTimer::singleShot(0, start);
        const int status = QApplication::exec();
        (void)!::write(loopEnded_[1], "e", 1);
        destroyScreens();
        ::_exit(endAsSignalled(status));
    }

    ~ProgramProcess() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(loopEnded_[0]);
    }

    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Waits for the program to end; its wait status, or none when it still runs after kPatience.
    std::optional<int> end() {
        int status = 0;
        ended_ = pid_ > 0 && waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
        return ended_ ? std::optional(status) : std::nullopt;
    }

    // Whether the program, once ended, ended through its event loop, as main() ends it, rather
    // than from a signal handler.
    bool endedThroughItsEventLoop() const {
        char byte = 0;
        return ended_ && ::read(loopEnded_[0], &byte, 1) == 1;
    }

private:
    pid_t pid_ = -1;
    int loopEnded_[2] = {-1, -1};  // the program writes a byte when its event loop has ended
    bool ended_ = false;
};

bool endedBy(const std::optional<int>& status, int signal) {
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal;
}

class EndingSignalTest : public ArchiveScreenTest {};

TEST_F(EndingSignalTest, ATerminationSignalStopsTheJobAndEndsTheProgram) {
    // As a logout or `kill` does: the job settles its files by the stop rule, no partial file
    // is left under a private name, and the program ends as the signal ends a program.
    const auto source = sourceFile("s.txt", randomBytes(8 * kJobBlockSize, 4));
    writeFile(work / "s.kav", kEarlier);
    ProgramProcess program([&] {
        QTimer::singleShot(0, [&] {
            fill(Form7, "Edit2", pathText(source));
            fill(Form7, "Edit4", pathText(work.path()));
            fill(Form7, "Edit1", "s.kav");
            DuringJob terminate(Form7, [] { ::raise(SIGTERM); });
            click(Form7, "Button3");
            // Stopped as Stop stops it, the job shows its sign; else the program says so by its
            // exit status.
            if (!terminate.ran() || !endingSignalArrived() ||
                !control(Form7, "Image2")->isVisibleTo(Form7)) {
                ::_exit(2);
            }
        });
        click(Form1, taskEntryOf(Form7)->label);  // shown modally until the program ends
    });
    ASSERT_GT(program.pid(), 0);
    const std::optional<int> status = program.end();
    EXPECT_TRUE(endedBy(status, SIGTERM)) << status.value_or(-1);
    EXPECT_TRUE(program.endedThroughItsEventLoop());
    EXPECT_EQ(readFile(work / "s.kav"), kEarlier);
    EXPECT_TRUE(std::filesystem::exists(source));
    EXPECT_TRUE(privateFilesIn(work.path()).empty());
}

// Whether a thread of process `pid` waits in a read of the file `file`, on a descriptor other
// than `except`.
bool waitsReading(pid_t pid, const std::filesystem::path& file, int except) {
    const std::filesystem::path process = "/proc/" + std::to_string(pid);
    struct stat wanted {};
    if (::stat(file.c_str(), &wanted) != 0) return false;
    std::error_code error;
    for (const auto& descriptor : std::filesystem::directory_iterator(process / "fd", error)) {
        const int fd = std::stoi(descriptor.path().filename().string());
        struct stat opened {};
        // std::filesystem::equivalent takes no pipes: the identities are compared here.
        if (fd == except || ::stat(descriptor.path().c_str(), &opened) != 0 ||
            opened.st_dev != wanted.st_dev || opened.st_ino != wanted.st_ino) {
            continue;
        }
        std::ostringstream reading;
        reading << SYS_read << " 0x" << std::hex << fd << " ";
        for (const auto& thread : std::filesystem::directory_iterator(process / "task", error)) {
            std::ifstream call(thread.path() / "syscall");
            std::string line;
            std::getline(call, line);
            if (line.starts_with(reading.str())) return true;
        }
    }
    return false;
}

// A job screen, and how it is filled in for a job that reads `source`.
struct WaitingJob {
    const char* label;
    QWidget* (*screen)();
    void (*fillIn)(const std::filesystem::path& source, const std::filesystem::path& folder);
};

void PrintTo(const WaitingJob& job, std::ostream* out) { *out << job.label; }

const WaitingJob kWaitingJobs[] = {
    {"EncryptFile", [] { return static_cast<QWidget*>(Form7); },
     [](const std::filesystem::path& source, const std::filesystem::path& folder) {
         fill(Form7, "Edit2", pathText(source));
         fill(Form7, "Edit4", pathText(folder));
         fill(Form7, "Edit1", "s.kav");
     }},
    {"DecryptFile", [] { return static_cast<QWidget*>(Form8); },
     [](const std::filesystem::path& source, const std::filesystem::path& folder) {
         fill(Form8, "Edit2", pathText(source));
         fill(Form8, "Edit4", pathText(folder));
         fill(Form8, "Edit5", "s.txt");
         fill(Form8, "Edit3", kKey);
     }},
};

class EndingSignalWhileWaitingTest : public ArchiveScreenTest,
                                     public ::testing::WithParamInterface<WaitingJob> {};

TEST_P(EndingSignalWhileWaitingTest, ATerminationSignalEndsTheProgramWhoseJobWaitsForGood) {
    // A named pipe that nobody writes, as a hung network file: the job waits in its read and never
    // reaches its next step. The test holds the pipe open, so that the job's open does not wait.
    const WaitingJob& job = GetParam();
    const auto source = work / "pipe";
    ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    const int writer = ::open(source.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const auto folder = work / "out";
    std::filesystem::create_directory(folder);
    {
        ProgramProcess program([&] {
            QTimer::singleShot(0, [&] {
                job.fillIn(source, folder);
                click(job.screen(), "Button3");
            });
            click(Form1, taskEntryOf(job.screen())->label);
        });
        ASSERT_GT(program.pid(), 0);
        EXPECT_TRUE(waitFor([&] { return waitsReading(program.pid(), source, writer); }));
        ::kill(program.pid(), SIGTERM);
        const std::optional<int> status = program.end();
        ASSERT_TRUE(status) << "still running " << kPatience.count() << " s after SIGTERM";
        EXPECT_TRUE(endedBy(status, SIGTERM)) << *status;
        EXPECT_FALSE(program.endedThroughItsEventLoop());
    }
    // Neither the hidden partial file nor an output.
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{});
    ::close(writer);
}

INSTANTIATE_TEST_SUITE_P(Jobs, EndingSignalWhileWaitingTest, ::testing::ValuesIn(kWaitingJobs),
                         caseLabel);

}  // namespace
}  // namespace kavrel::testing_screens
