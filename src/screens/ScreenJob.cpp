#include "screens/ScreenJob.h"

#include <QAction>
#include <QLineEdit>
#include <QProgressBar>
#include <QWidget>
#include <exception>

#include "platform/CodePage.h"
#include "platform/File.h"
#include "screens/Application.h"
#include "screens/Seams.h"

namespace kavrel {

ScreenJobObserver::ScreenJobObserver(QProgressBar* progressBar, JobState& job)
    : progressBar_(progressBar), job_(job) {}

bool ScreenJobObserver::stopRequested() {
    if (!sinceEvents_.isValid() || sinceEvents_.elapsed() >= kEventIntervalMs) {
        processPendingEvents();
        sinceEvents_.start();
    }
    return job_.EXITPROCESS == 1;
}

void ScreenJobObserver::progressed(std::uint64_t position, std::uint64_t size) {
    job_.POZ = position;
    job_.SIZE = size;
    job_.PERCENTAGE = percentage(position, size);
    if (progressBar_->value() == job_.PERCENTAGE) return;
    // setValue() repaints the bar at once whenever the value shown changes, which costs as much
    // as a block of the job when every block moves it (a file of a few blocks). Nobody sees the
    // bar between two turns of the event loop, so it is painted at the next turn instead.
    progressBar_->setUpdatesEnabled(false);
    progressBar_->setValue(job_.PERCENTAGE);
    progressBar_->setUpdatesEnabled(true);
}

std::function<void()> ScreenJobObserver::keepingResponsive() {
    return [this] { (void)stopRequested(); };
}

bool runProtected(const JobFailureControls& controls, const std::function<void()>& job) {
    try {
        job();
        return true;
    } catch (const std::exception&) {
        // Falls through to the failure path: the error is not shown.
    }
    controls.errorSign->show();
    controls.stopButton->hide();
    controls.backButton->show();
    controls.stopItem->setVisible(false);
    return false;
}

void abortJob() { throw JobError("ошибка!"); }

void appendFolderSeparator(QLineEdit* folderBox) {
    const QString folder = folderBox->text();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char(kFolderSeparator))) {
        folderBox->setText(folder + QLatin1Char(kFolderSeparator));
    }
}

std::filesystem::path pathFromBox(const QString& text) {
    return systemPath(systemSpelling(text));
}

void chooseFileInto(QWidget* screen, QLineEdit* box) {
    putChosenFile(box, seams().openFile(screen));
}

void chooseFolderInto(QWidget* screen, QLineEdit* box, QString& chosenFolder) {
    putChosenFolder(box, chosenFolder, seams().selectFolder(screen));
}

void putChosenFile(QLineEdit* box, const std::optional<QString>& file) {
    if (file) box->setText(*file);
}

void putChosenFolder(QLineEdit* box, QString& chosenFolder, const std::optional<QString>& folder) {
    chosenFolder.clear();
    if (folder) {
        chosenFolder = *folder;
        box->setText(chosenFolder);
    }
}

}  // namespace kavrel
