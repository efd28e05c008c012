#include "screens/EndingSignals.h"

#include "screens/Application.h"

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

#include "platform/SaveFile.h"
#endif

namespace kavrel {

#ifndef _WIN32
namespace {

volatile std::sig_atomic_t arrived = 0;  // the signal that asked the program to end
int wakeUp[2] = {-1, -1};  // the handler writes a byte into [1]; the event loop reads [0]

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// How long a program that a signal asked to end may take to stop its job and end by itself.
constexpr unsigned kGraceSeconds = 2;

// Ends the program now, as `signal` ends a program, its jobs' temporary files removed first;
// with no more than a signal handler may call.
void endNow(int signal) {
    removeTemporaryFiles();
    ::signal(signal, SIG_DFL);
    // Whichever handler runs this, the signal is let through on this thread: it ends the program
    // as the handler returns, or at once.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

// The grace period is over and the program still runs: its job waits on something that may
// never come (a pipe nobody writes, a hung network file) and will not reach its next step.
extern "C" void onGraceOver(int) { endNow(arrived); }

extern "C" void onEndingSignal(int signal) {
    if (arrived == 0) {
        arrived = signal;
        const char byte = 1;
        (void)!::write(wakeUp[1], &byte, 1);
        // The program is ending from now on: should it still run when the alarm comes, it ends
        // then, as on a second signal. The alarm is never cancelled: it only ever ends a program
        // that this signal ends anyway, and takes only the temporary files of outputs still open
        // (an output that has taken its name is no longer one of them).
        struct sigaction graceOver {};
        graceOver.sa_handler = onGraceOver;
        sigemptyset(&graceOver.sa_mask);
        for (int ending : kEndingSignals) sigaddset(&graceOver.sa_mask, ending);
        sigaction(SIGALRM, &graceOver, nullptr);
        ::alarm(kGraceSeconds);
        return;
    }
    // A second one: the job may be stuck (a source that never delivers); its temporary files go
    // and the program ends now.
    endNow(signal);
}

}  // namespace

void stopJobsOnEndingSignals() {
    if (wakeUp[0] >= 0 || ::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // Between two events the program is idle: the byte wakes the event loop, which ends it. A
    // job in progress sees the signal at its next step (endingSignalArrived) and stops first.
    auto* notifier = new QSocketNotifier(wakeUp[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        while (::read(wakeUp[0], &byte, 1) > 0) {
        }
        requestTermination();
    });
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kEndingSignals) sigaction(signal, &action, nullptr);
}

bool endingSignalArrived() { return arrived != 0; }

int endAsSignalled(int status) {
    if (arrived == 0) return status;
    const int signal = arrived;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return 128 + signal;
}

#else

void stopJobsOnEndingSignals() {}

bool endingSignalArrived() { return false; }

int endAsSignalled(int status) { return status; }

#endif

}  // namespace kavrel
