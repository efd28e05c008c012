/*
 * Runs a screen's job on the user-interface thread and turns its failure into one sentence on the
 * error sign. runProtected() hands the job a JobStep, which the job keeps up to date as it goes;
 * when an exception comes out, explain() weighs the exception's type first and the recorded step
 * after it. ScreenJobObserver serves the running job meanwhile, and shares its JobState with the
 * screen, so a stop flag set by a handler during event processing is seen in the same call.
 */
#include "screens/ScreenJob.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QWidget>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include "screens/Application.h"
#include "screens/EndingSignals.h"
#include "screens/FileBoxes.h"
#include "screens/FileListGrid.h"

namespace kavrel {

ScreenJobObserver::ScreenJobObserver(QProgressBar* progressBar, JobState& job)
    : progressBar_(progressBar), job_(job) {
    job_.EXITPROCESS = 0;
}

bool ScreenJobObserver::stopRequested() {
    // The timer is invalid until its first start, so the first call processes events at once. It
    // restarts after the processing, so time spent in handlers does not count towards the
    // interval.
    if (!sinceEvents_.isValid() || sinceEvents_.elapsed() >= kEventIntervalMs) {
        processPendingEvents();
        sinceEvents_.start();
    }
    // Read after the events, so a Stop handled just now ends the job before its next block. A
    // signal is recorded in the same flag and so stays in force for later calls.
    if (endingSignalArrived()) job_.EXITPROCESS = 1;
    return job_.EXITPROCESS == 1;
}

void ScreenJobObserver::progressed(std::uint64_t position, std::uint64_t size) {
    job_.POZ = position;
    job_.SIZE = size;
    job_.PERCENTAGE = percentage(job_.POZ, job_.SIZE);
    if (progressBar_->value() == job_.PERCENTAGE) return;
    // setValue() repaints the bar at once whenever the value shown changes, which costs as much
    // as a block of the job when every block moves it (a file of a few blocks). Nobody sees the
    // bar between two turns of the event loop, so it is painted at the next turn instead.
    progressBar_->setUpdatesEnabled(false);
    progressBar_->setValue(job_.PERCENTAGE);
    progressBar_->setUpdatesEnabled(true);
}

// The returned function holds a bare pointer to this observer, so it must not be called after the
// observer is gone.
std::function<bool()> ScreenJobObserver::stopAsked() {
    return [this] { return stopRequested(); };
}

// Clears what belonged to the step before, so that an old explanation or list of empty boxes
// cannot be given for a later failure. output_ and keyMissing_ may stay, as explain() reads them
// only while openingFiles_ is set.
void JobStep::at(messages::JobFailure failure, const QString& file) {
    failure_ = failure;
    file_ = file;
    openingFiles_ = false;
    explanation_ = nullptr;
    emptyBoxes_.clear();
}

void JobStep::openingFiles(const QString& source, const QString& output, bool keyMissing) {
    // Must come first: at() clears openingFiles_, which is set again below.
    at(messages::JobFailure::SourceFile, source);
    output_ = output;
    keyMissing_ = keyMissing;
    openingFiles_ = true;
}

void JobStep::at(std::function<QString()> explanation) {
    at(messages::JobFailure::ReadOrWrite);
    explanation_ = std::move(explanation);
}

void JobStep::blameEmpty(std::initializer_list<QWidget*> boxes) {
    QStringList captions;
    QList<int> rowsWithoutName;
    for (QWidget* box : boxes) {
        if (const auto* edit = qobject_cast<const QLineEdit*>(box)) {
            if (edit->text().isEmpty()) captions << edit->accessibleName();
        } else if (auto* list = qobject_cast<FileListGrid*>(box)) {
            const std::vector<FileListGrid::Row> rows = list->rows();
            for (std::size_t row = 0; row < rows.size(); ++row) {
                // Rows are counted from 1 for the user: a nameless row at index 0 is reported as
                // 1.
                if (rows[row].name.isEmpty()) rowsWithoutName << static_cast<int>(row) + 1;
            }
        }
    }
    // Worked out now and kept as text, so later edits to the boxes do not change the explanation.
    // An empty result lets explain() pass on to the step's own reason.
    emptyBoxes_ = captions.isEmpty() && rowsWithoutName.isEmpty()
                      ? QString()
                      : messages::emptyBoxes(captions, rowsWithoutName);
}

QString JobStep::explain(const std::exception_ptr& error) const {
    using messages::JobFailure;
    try {
        std::rethrow_exception(error);
    } catch (const JobStopped& stop) {
        return messages::stoppedText(stop.left, QString::fromStdString(stop.output));
    } catch (const OutputNotRegular& refusal) {
        return messages::jobFailureText(JobFailure::OutputNotAFile,
                                        QString::fromStdString(refusal.output));
    } catch (const std::bad_alloc&) {
        return messages::jobFailureText(JobFailure::OutOfMemory);
    } catch (const OutOfMemory&) {
        return messages::jobFailureText(JobFailure::OutOfMemory);
    } catch (const JobError& failure) {
        // Other job errors leave the try block here and are explained by the step below.
        if (failure.left == OutputLeft::keptAside) {
            return messages::keptAsideText(QString::fromStdString(failure.output),
                                           QString::fromStdString(failure.keptAs));
        }
    } catch (...) {
    }
    if (!emptyBoxes_.isEmpty()) {
        return messages::jobFailureText(messages::JobFailure::BoxesEmpty, emptyBoxes_);
    }
    if (explanation_) return explanation_();
    if (!openingFiles_) return messages::jobFailureText(failure_, file_);
    const QFileInfo source(file_);
    if (!source.isFile() || !source.isReadable()) {
        return messages::jobFailureText(JobFailure::SourceFile, file_);
    }
    if (keyMissing_) return messages::jobFailureText(JobFailure::KeyTextEmpty);
    std::error_code unknown;
    // With an error code the comparison does not throw: where it fails, say because the output
    // does not exist, it gives false and the output itself is blamed.
    if (std::filesystem::equivalent(pathFromBox(file_), pathFromBox(output_), unknown)) {
        return messages::jobFailureText(JobFailure::IntoItself);
    }
    return messages::jobFailureText(JobFailure::OutputFile, output_);
}

namespace {

// Takes the explanation off an error sign when the sign is hidden (a new job starts).
class FailureExplanation : public QObject {
public:
    explicit FailureExplanation(QWidget* errorSign) : QObject(errorSign) {
        errorSign->installEventFilter(this);
    }

    static void put(QWidget* errorSign, const QString& text) {
        if (errorSign->findChild<FailureExplanation*>() == nullptr) {
            new FailureExplanation(errorSign);
        }
        errorSign->setToolTip(text);
        errorSign->setAccessibleDescription(text);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Sent when the sign itself is hidden, not when its window is, so the text outlasts a
        // window that is closed and shown again.
        if (event->type() == QEvent::HideToParent) {
            auto* errorSign = static_cast<QWidget*>(watched);
            errorSign->setToolTip({});
            errorSign->setAccessibleDescription({});
        }
        return false;
    }
};

}  // namespace

bool runProtected(const JobFailureControls& controls, const std::function<void(JobStep&)>& job) {
    JobStep step;
    try {
        job(step);
        return true;
    } catch (const std::exception&) {
        // Falls through to the failure path: the error is only explained on the error sign.
        QString explanation = step.explain(std::current_exception());
        // isHidden() tells whether the button itself was hidden; a button merely inside a hidden
        // window does not count as gone.
        const bool startButtonGone =
            controls.startButton != nullptr && controls.startButton->isHidden() &&
            (controls.startButtonBack == nullptr || controls.startButtonBack->isHidden());
        if (startButtonGone) {
            // The mnemonic mark is taken out of the caption: "&Start" is named as "Start".
            explanation += u' ' + messages::startButtonGone(
                                      controls.startButton->text().remove(u'&').trimmed());
        }
        FailureExplanation::put(controls.errorSign, explanation);
    }
    controls.errorSign->show();
    controls.stopButton->hide();
    controls.backButton->show();
    controls.stopItem->setVisible(false);
    return false;
}

// explain() does not quote this text.
void abortJob() { throw JobError("ошибка!"); }

}  // namespace kavrel
