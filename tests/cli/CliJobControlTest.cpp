// kavrel-cli stopped and continued at its key prompt as a shell's job control does it: Ctrl-Z
// gives the shell its terminal back as it was, and `fg` hides what is typed again, so that the
// rest of a long key is neither shown nor cut at the terminal's line limit. Linux: the terminal
// is a pseudo-terminal, and what the program has read is seen in /proc.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/CliRunner.h"
#include "support/TempDir.h"

namespace {

using namespace testing_support;

std::string path(const std::filesystem::path& p) { return p.string(); }

// How long a step of the program may take before the test gives up on it: far beyond what any
// step takes, so that only a fault reaches it.
constexpr auto kPatience = std::chrono::seconds(20);

// A change of the program's state as waitpid tells it (stopped, continued, ended), with the
// terminal's settings as the program left them at that moment.
struct StateChange {
    int status = 0;
    termios settings{};
};

// What the test asks of the shell: to continue the stopped program in the foreground (`fg`) or in
// the background (`bg`).
constexpr char kForeground = 'f';
constexpr char kBackground = 'b';

// The session's leader: a shell at its smallest. It owns the terminal and starts the program in
// a process group of its own, the terminal's foreground one; only so does a stop signal stop it
// (the system drops one sent to a group with no parent in its session outside the group). As
// bash does, it takes the terminal back with its own settings when the program stops, and it
// gives it to the program again on `fg`. Runs in a child of the test: system calls only.
[[noreturn]] void leadSession(int device, char* const argv[], int commands, int reports) {
    ::setsid();
    ::ioctl(device, TIOCSCTTY, 0);
    ::signal(SIGTTOU, SIG_IGN);  // a shell sets the terminal while it is not in the foreground
    ::signal(SIGPIPE, SIG_IGN);
    termios shells{};
    ::tcgetattr(device, &shells);
    const pid_t program = ::fork();
    if (program == 0) {
        ::setpgid(0, 0);
        ::tcsetpgrp(device, ::getpid());
        ::signal(SIGTTOU, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        for (int fd = 0; fd < 3; ++fd) ::dup2(device, fd);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::setpgid(program, program);
    (void)!::write(reports, &program, sizeof program);
    bool listening = true;
    for (;;) {
        StateChange change;
        const pid_t changed = ::waitpid(program, &change.status, WUNTRACED | WCONTINUED | WNOHANG);
        if (changed < 0) ::_exit(1);
        if (changed == program) {
            ::tcgetattr(device, &change.settings);
            if (WIFSTOPPED(change.status)) {
                ::tcsetpgrp(device, ::getpgrp());
                ::tcsetattr(device, TCSADRAIN, &shells);
            }
            (void)!::write(reports, &change, sizeof change);
            if (WIFEXITED(change.status) || WIFSIGNALED(change.status)) ::_exit(0);
            continue;
        }
        if (!listening) {
            ::poll(nullptr, 0, 10);
            continue;
        }
        pollfd command{commands, POLLIN, 0};
        if (::poll(&command, 1, 10) <= 0) continue;
        char asked = 0;
        if (::read(commands, &asked, 1) != 1) {
            // The test is done with the session: whatever is left of the program goes.
            listening = false;
            ::kill(program, SIGKILL);
            continue;
        }
        if (asked == kForeground) ::tcsetpgrp(device, program);
        ::kill(-program, SIGCONT);
    }
}

// kavrel-cli run at a pseudo-terminal from a shell (leadSession).
class ShellSession {
public:
    explicit ShellSession(const std::vector<std::string>& args) {
        std::vector<std::string> all = {KAVREL_CLI};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 24;
        int device = -1;
        int commands[2] = {-1, -1};
        int reports[2] = {-1, -1};
        if (::openpty(&terminal_, &device, nullptr, nullptr, &size) != 0 ||
            ::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(reports, O_CLOEXEC) != 0) {
            return;
        }
        ::tcgetattr(terminal_, &shells_);
        leader_ = ::fork();
        if (leader_ == 0) {
            ::close(terminal_);
            ::close(commands[1]);
            ::close(reports[0]);
            leadSession(device, argv.data(), commands[0], reports[1]);
        }
        ::close(device);
        ::close(commands[0]);
        ::close(reports[1]);
        commands_ = commands[1];
        reports_ = reports[0];
        ::fcntl(terminal_, F_SETFL, ::fcntl(terminal_, F_GETFL) | O_NONBLOCK);
        if (::read(reports_, &program_, sizeof program_) != sizeof program_) program_ = -1;
    }

    ~ShellSession() {
        ::close(commands_);  // the leader ends the program if it is still there, then itself
        if (leader_ > 0) ::waitpid(leader_, nullptr, 0);
        ::close(reports_);
        ::close(terminal_);
    }

    ShellSession(const ShellSession&) = delete;
    ShellSession& operator=(const ShellSession&) = delete;

    bool started() const { return program_ > 0; }
    pid_t program() const { return program_; }

    // The terminal's settings as the shell keeps them, and as they are now.
    const termios& shells() const { return shells_; }
    termios settings() const {
        termios now{};
        ::tcgetattr(terminal_, &now);
        return now;
    }

    // Everything the program has shown on the terminal so far.
    const std::string& shown() {
        drain();
        return shown_;
    }

    // Waits until the program has shown `cue`.
    bool waitToBeShown(const std::string& cue) {
        return waitFor([&] { return shown().find(cue) != std::string::npos; });
    }

    // Waits until the terminal's settings are as `wanted` says.
    bool waitForSettings(const std::function<bool(const termios&)>& wanted) {
        return waitFor([&] { return wanted(settings()); });
    }

    // Types `keys` at the terminal, as a person or a paste does.
    void type(std::string_view keys) {
        while (!keys.empty()) {
            const ssize_t count = ::write(terminal_, keys.data(), keys.size());
            if (count > 0) {
                keys.remove_prefix(static_cast<std::size_t>(count));
            } else {
                pollfd room{terminal_, POLLOUT, 0};
                ::poll(&room, 1, 10);
                drain();
            }
        }
    }

    // Types `keys` and waits until the program has read every one of them: none is left in the
    // terminal for a stop to throw away.
    bool typeAndWaitUntilRead(std::string_view keys) {
        const std::uint64_t before = bytesRead();
        type(keys);
        return waitFor([&] { return bytesRead() >= before + keys.size(); });
    }

    // The shell's `fg` and `bg`.
    void continueIn(char where) { (void)!::write(commands_, &where, 1); }

    // The next change of the program's state; none when the leader reported none in time.
    std::optional<StateChange> nextChange() {
        StateChange change;
        const bool reported = waitFor([&] {
            pollfd report{reports_, POLLIN, 0};
            return ::poll(&report, 1, 0) > 0 &&
                   ::read(reports_, &change, sizeof change) == sizeof change;
        });
        drain();
        return reported ? std::optional(change) : std::nullopt;
    }

private:
    bool waitFor(const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            pollfd output{terminal_, POLLIN, 0};
            ::poll(&output, 1, 10);
            drain();
        }
        return true;
    }

    void drain() {
        char buffer[4096];
        for (ssize_t n; (n = ::read(terminal_, buffer, sizeof buffer)) > 0;) {
            shown_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // What the program has read so far, all of it from the terminal while the prompt is up.
    std::uint64_t bytesRead() const {
        const std::string io = slurp("/proc/" + std::to_string(program_) + "/io");
        const std::size_t at = io.find("rchar: ");
        return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
    }

    int terminal_ = -1;  // the side a person types into and reads from
    int commands_ = -1;  // to the leader
    int reports_ = -1;   // from the leader
    pid_t leader_ = -1;
    pid_t program_ = -1;
    termios shells_{};
    std::string shown_;
};

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The key prompt's settings: no echo, no line editing of the terminal's own, each key passed on
// as it comes, and the signal keys still the terminal's.
bool promptSettings(const termios& settings) {
    return !(settings.c_lflag & (ECHO | ICANON)) && (settings.c_lflag & ISIG) &&
           settings.c_cc[VMIN] == 1 && settings.c_cc[VTIME] == 0;
}

// Whether `shown` holds ten characters of the key in a row.
bool showsAPieceOf(const std::string& shown, const std::string& key) {
    for (std::size_t at = 0; at + 10 <= key.size(); ++at) {
        if (shown.find(key.substr(at, 10)) != std::string::npos) return true;
    }
    return false;
}

// What the terminal showed, for a failure's message, with every run of more than four key
// characters (0 and 1) left out: a key shown by a fault goes no further.
std::string withoutKeys(const std::string& shown) {
    return std::regex_replace(shown, std::regex("[01]{5,}"), "[...]");
}

// How the program is stopped at the prompt, and how the shell continues it.
struct StopCase {
    const char* what;
    int signal;
    bool typed;       // the terminal's suspend key (Ctrl-Z), else `kill` from elsewhere
    bool background;  // `bg` first: the program stops again when it reads, until `fg`
};

const StopCase kStopCases[] = {
    {"Ctrl-Z, fg", SIGTSTP, true, false},  // the terminal's suspend key
    {"Ctrl-Z, bg, fg", SIGTSTP, true, true},
    {"kill -TSTP, fg", SIGTSTP, false, false},  // from another terminal
    {"kill -TTIN, fg", SIGTTIN, false, false},  // as the system stops a reader in the background
    {"kill -TTOU, fg", SIGTTOU, false, false},  // and one that sets the terminal from there
};

TEST(CliJobControl, StoppedAtThePromptTheShellHasItsTerminalAndContinuedTheKeyStaysUnseen) {
    TempDir dir;
    const Bytes data = randomBytes(300000, 12);
    writeFile(dir / "plain", data);
    // A key longer than the 4095 characters a terminal's own line editing takes.
    const CliResult encrypted =
        runCli({"encrypt", path(dir / "plain"), path(dir / "long.kav"), "--key-length", "5000"});
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    ASSERT_EQ(encrypted.out.size(), 5001u);
    const std::string key = encrypted.out.substr(0, 5000);
    const Bytes encryptedBytes = readFile(dir / "long.kav");
    const std::size_t half = key.size() / 2;

    for (const StopCase& stop : kStopCases) {
        SCOPED_TRACE(stop.what);
        writeFile(dir / "enc", encryptedBytes);
        std::filesystem::remove(dir / "dec");
        ShellSession session({"decrypt", path(dir / "enc"), path(dir / "dec"), "--delete-source"});
        ASSERT_TRUE(session.started());
        ASSERT_TRUE(session.waitToBeShown("Key text: ")) << withoutKeys(session.shown());
        ASSERT_TRUE(session.waitForSettings(promptSettings));

        ASSERT_TRUE(session.typeAndWaitUntilRead(key.substr(0, half)));
        if (stop.typed) {
            session.type(std::string(1, static_cast<char>(session.shells().c_cc[VSUSP])));
        } else {
            ::kill(session.program(), stop.signal);
        }
        std::optional<StateChange> change = session.nextChange();
        ASSERT_TRUE(change && WIFSTOPPED(change->status));
        EXPECT_EQ(WSTOPSIG(change->status), stop.signal);
        // While it is stopped the shell has the terminal as it was before the prompt.
        EXPECT_TRUE(sameSettings(change->settings, session.shells()));

        if (stop.background) {
            // Continued in the background, it leaves the shell's terminal alone and stops as soon
            // as it reads.
            session.continueIn(kBackground);
            change = session.nextChange();
            ASSERT_TRUE(change && WIFCONTINUED(change->status));
            change = session.nextChange();
            ASSERT_TRUE(change && WIFSTOPPED(change->status));
            EXPECT_EQ(WSTOPSIG(change->status), SIGTTIN);
            EXPECT_TRUE(sameSettings(change->settings, session.shells()));
        }

        session.continueIn(kForeground);
        change = session.nextChange();
        ASSERT_TRUE(change && WIFCONTINUED(change->status));
        ASSERT_TRUE(session.waitForSettings(promptSettings));

        session.type(key.substr(half) + "\r");
        change = session.nextChange();
        ASSERT_TRUE(change && WIFEXITED(change->status)) << withoutKeys(session.shown());
        EXPECT_EQ(WEXITSTATUS(change->status), 0) << withoutKeys(session.shown());
        EXPECT_EQ(readFile(dir / "dec"), data);
        EXPECT_FALSE(std::filesystem::exists(dir / "enc"));
        EXPECT_FALSE(showsAPieceOf(session.shown(), key)) << withoutKeys(session.shown());
        EXPECT_TRUE(sameSettings(change->settings, session.shells()));
    }
}

}  // namespace
