#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "cipher/Job.h"
#include "screens/Messages.h"

class QAbstractButton;
class QAction;
class QProgressBar;
class QWidget;

namespace kavrel {

// The job state of a job screen: each of the five keeps one, JOB, of its own, so that the
// screens never share job state. It starts cleared when the program starts.
struct JobState {
    std::int32_t EXITPROCESS = 0;  // stop flag: 1 once Stop was pressed; nothing sets it back
    std::int32_t PERCENTAGE = 0;   // progress of the running job, 0 to 100
    std::uint64_t SIZE = 0;        // size of the file being read
    std::uint64_t POZ = 0;         // position in it after the bytes read so far
};

// The on-screen side of a job, shared by every job screen. A job runs to its end inside its start
// button's click handler, on the user-interface thread, while the engine works through the files
// in blocks (those of a job whose writes wait on the disk, one that replaces a file or deletes
// what it read, on a thread beside). Between blocks, and every 2 ms while one is done beside,
// this observer lets the window process its pending events (so it repaints and Stop, the menus
// and the about screen work); after each block it moves the progress bar; before each it looks at
// the screen's stop flag, all in the screen's own job state.
class ScreenJobObserver : public JobObserver {
public:
    // A job begins with no stop recorded: a Stop pressed as the last job ended does not end the
    // next job before it starts.
    ScreenJobObserver(QProgressBar* progressBar, JobState& job);

    // Processes pending events when kEventInterval has passed since they were last processed,
    // then tells whether Stop has set the stop flag to 1 (or a signal asked the program to end).
    bool stopRequested() override;
    // Sets POZ and SIZE, PERCENTAGE from them, and moves the progress bar to it.
    void progressed(std::uint64_t position, std::uint64_t size) override;
    // Blocks that wait on the disk go beside the window's thread, which keeps turning the event
    // loop meanwhile.
    bool worksBeside() const override { return true; }

    // For a job's last step, while the system puts its output in place (flushed to stable
    // storage): processes pending events as between blocks, so the window stays painted and
    // Stop still counts until the output has taken its name.
    std::function<bool()> stopAsked();

    // Events wait at most this long, plus the time of one block (2 ms at most for one done
    // beside).
    static constexpr int kEventIntervalMs = 10;

private:
    QProgressBar* progressBar_;
    JobState& job_;
    QElapsedTimer sinceEvents_;
};

// The controls that the failure path changes, named where a screen builds the set:
// {.errorSign = Image2, .stopButton = BitBtn3, .backButton = Button2, .stopItem = MenuItem9,
//  .startButton = Button3, .startButtonBack = Button4}.
struct JobFailureControls {
    QWidget* errorSign;   // the red circle with a white cross
    QWidget* stopButton;  // "Стоп"
    QWidget* backButton;  // "Назад"
    QAction* stopItem;    // "Остановить"
    // The start button, looked at after a failure: left hidden, with no button shown that brings
    // it back (`startButtonBack`, the key display's "Ok"), it stays hidden until the program ends,
    // and the error sign says so.
    QAbstractButton* startButton = nullptr;
    QWidget* startButtonBack = nullptr;
};

// The step a job is at, which explains its failure: a job names each step before it takes it,
// with the file or folder that the step concerns.
class JobStep {
public:
    void at(messages::JobFailure failure, const QString& file = {});
    // Opening the source and creating the output, which one call does: a failure there is put
    // down to the source when it is no readable file, then to an empty key box (`keyMissing`),
    // then to an output that is the source itself, and otherwise to the output.
    void openingFiles(const QString& source, const QString& output, bool keyMissing = false);
    // A step whose failure is explained by `explanation`, worked out only when it fails.
    void at(std::function<QString()> explanation);
    // For this step only (until the next at() or openingFiles()): a failure is put down to those
    // of `boxes` that are empty now, named by their captions (a text box), or by the rows that
    // have no file name (the archive's list), when there are any.
    void blameEmpty(std::initializer_list<QWidget*> boxes);

    // The sentence for a failure at this step; an error of its own kind (Stop, a lack of memory)
    // says so whatever the step.
    QString explain(const std::exception_ptr& error) const;

private:
    messages::JobFailure failure_ = messages::JobFailure::BoxesEmpty;
    QString file_;
    QString output_;  // while files are opened
    bool openingFiles_ = false;
    bool keyMissing_ = false;
    std::function<QString()> explanation_;
    QString emptyBoxes_;  // what blameEmpty() found empty
};

// Runs the protected part of a job. Every error that escapes `job` (a refusal, Stop, a file
// error, a failed key step) takes the one failure path: the files the job opened are closed as
// their owners in `job` go out of scope; then the error sign is shown, the Stop button and its
// menu item are hidden and "Назад" is shown. The error itself is not shown as a message and
// nothing is logged: the error sign only carries one sentence (messages::jobFailureText) as its
// tooltip and accessible description, from the step the job was at and the error's kind; both
// go when the sign is hidden. Everything else stays as the job left it. Returns whether the job
// succeeded.
bool runProtected(const JobFailureControls& controls, const std::function<void(JobStep&)>& job);

// Leaves a job's protected part after a refusal: the error that the failure path swallows.
[[noreturn]] void abortJob();

}  // namespace kavrel
