#pragma once

namespace kavrel {

// The window program's answer to SIGTERM, SIGHUP and SIGINT (a logout, `kill`, Ctrl-C in the
// terminal that started it): a running job is stopped as Stop stops it, so that it settles its
// files by the stop rule (no partial file left behind under a private name, nothing deleted),
// and the program then ends. A job that waits on a source that gives nothing (a pipe nobody
// writes, a hung network file) never reaches its next step: a program not ended two seconds
// after the signal ends all the same, as a second such signal ends it at once, the temporary
// files of the job removed first. Windows sends a window program no such signals: nothing is
// installed there.
void stopJobsOnEndingSignals();

// Whether one of those signals has arrived.
bool endingSignalArrived();

// The end of main(): a program that a signal asked to end ends as that signal ends a program (a
// shell sees 128 + its number); otherwise returns `status`.
int endAsSignalled(int status);

}  // namespace kavrel
