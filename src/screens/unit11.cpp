#include "screens/unit11.h"

#include <cstdint>
#include <string>

#include "archive/ArchiveReader.h"
#include "cipher/KeyLength.h"
#include "cipher/KeyStream.h"
#include "cipher/KeyText.h"
#include "screens/Application.h"
#include "screens/FileBoxes.h"
#include "screens/Messages.h"
#include "screens/ScreenJob.h"
#include "screens/Seams.h"
#include "ui_unit11.h"

namespace kavrel {

TForm11* Form11 = nullptr;

namespace {

JobState JOB;             // this screen's job state
QString CHOSENDIRECTORY;  // the folder the select-folder dialog last returned

}  // namespace

TForm11::TForm11(QWidget* parent) : TaskScreen(parent), ui_(std::make_unique<Ui::TForm11>()) {
    ui_->setupUi(this);
    JOB = JobState{};  // the program starts with no job behind it
    // The key box takes the whole key text, however long encryption made it.
    ui_->Edit3->setMaxLength(kMaxKeyLength);
    onClick(ui_->BitBtn2, [this] { BitBtn2Click(); });
    onClick(ui_->BitBtn1, [this] { BitBtn1Click(); });
    onClick(ui_->Button3, [this] { Button3Click(); });
    onClick(ui_->BitBtn5, [this] { BitBtn5Click(); });
    repeatClick(ui_->MenuItem1, ui_->BitBtn2);
    repeatClick(ui_->MenuItem5, ui_->BitBtn1);
    repeatToggle(ui_->MenuItem6, ui_->CheckBox1);
    repeatClick(ui_->MenuItem8, ui_->Button3);
    repeatClick(ui_->MenuItem9, ui_->BitBtn5);
    setUpFrame();
    takeDrops(ui_->Edit2, DropKind::OneFile,
              [this](const QStringList& paths) { putChosenFile(ui_->Edit2, paths.front()); });
    takeDrops(ui_->Edit6, DropKind::OneFolder,
              [this](const QStringList& paths) { putExtractionFolder(paths.front()); });
}

TForm11::~TForm11() = default;

void TForm11::BitBtn2Click() { chooseFileInto(this, ui_->Edit2); }

void TForm11::BitBtn1Click() {
    CHOSENDIRECTORY.clear();
    putExtractionFolder(seams().selectFolder(this));
}

void TForm11::putExtractionFolder(const std::optional<QString>& folder) {
    putChosenFolder(ui_->Edit6, CHOSENDIRECTORY, folder);
    appendFolderSeparator(ui_->Edit6);
}

void TForm11::showStartControls(bool visible) {
    ui_->Button3->setVisible(visible);
    for (QAction* item : {ui_->MenuItem1, ui_->MenuItem5, ui_->MenuItem6, ui_->MenuItem8})
        item->setVisible(visible);
}

void TForm11::Button3Click() {
    runProtected({.errorSign = ui_->Image2,
                  .stopButton = ui_->BitBtn5,
                  .backButton = ui_->Button2,
                  .stopItem = ui_->MenuItem9,
                  .startButton = ui_->Button3},
                 [this](JobStep& step) {
                     showStartControls(false);
                     ui_->Button2->hide();
                     ui_->Image2->hide();
                     ui_->BitBtn5->show();
                     ui_->MenuItem9->setVisible(true);

                     appendFolderSeparator(ui_->Edit6);
                     // A key text Kavrel cannot have drawn (a blank pasted with it) would give
                     // garbage and delete the only copy: with the delete box ticked it is refused
                     // before anything is opened.
                     const std::string key = ui_->Edit3->text().toStdString();
                     const bool drawnKey = !whyNotADrawnKeyText(key);
                     if (ui_->CheckBox1->isChecked() && !drawnKey) {
                         step.at(messages::JobFailure::KeyTextNotDrawn);
                         abortJob();
                     }
                     step.at(messages::JobFailure::ArchiveFile, ui_->Edit2->text());
                     step.blameEmpty({ui_->Edit2});
                     ArchiveReader reader(pathFromBox(ui_->Edit2->text()));
                     ScreenJobObserver observer(ui_->ProgressBar1, JOB);
                     step.at(key.empty() ? messages::JobFailure::KeyTextEmpty
                                         : messages::JobFailure::ArchiveNames);
                     reader.readNames(KeyStream(key), observer);
                     // The folder is read once, here: every file of the archive goes into the same
                     // folder, which is opened and held, and checked for links and clashes before
                     // the first file is created.
                     step.at(messages::JobFailure::ExtractionFolder, ui_->Edit6->text());
                     // The files are flushed as they take their names when the archive is to
                     // be deleted, as the box says now; ticked later, they are flushed before
                     // the archive goes.
                     reader.extract(pathFromBox(ui_->Edit6->text()), observer, observer.stopAsked(),
                                    ui_->CheckBox1->isChecked() && drawnKey);
                     // Bytes after the last file (another archive appended?) were not read:
                     // that is no success, and such an archive is never deleted.
                     if (reader.hasTrailingBytes()) {
                         step.at(messages::JobFailure::ArchiveTrailingBytes, ui_->Edit2->text());
                         abortJob();
                     }
                     const bool deleteArchive = ui_->CheckBox1->isChecked() && drawnKey;
                     // A name held twice keeps the archive when it is to be deleted.
                     if (deleteArchive && reader.repeatedName()) {
                         step.at(messages::JobFailure::ArchiveNameTwice,
                                 QString::fromStdString(*reader.repeatedName()));
                     } else {
                         step.at(messages::JobFailure::ArchiveNotDeleted, ui_->Edit2->text());
                     }
                     reader.finish(deleteArchive, observer.stopAsked());
                     if (ui_->CheckBox1->isChecked() && !drawnKey) {
                         step.at(messages::JobFailure::KeyTextNotDrawn);
                         abortJob();
                     }

                     ui_->BitBtn5->hide();
                     ui_->MenuItem9->setVisible(false);
                     ui_->Button2->show();
                     showStartControls(true);
                 });
}

void TForm11::BitBtn5Click() { JOB.EXITPROCESS = 1; }

}  // namespace kavrel
