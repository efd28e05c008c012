#include "screens/unit8.h"

#include <string>

#include "cipher/FileJob.h"
#include "cipher/KeyLength.h"
#include "cipher/KeyText.h"
#include "screens/Application.h"
#include "screens/FileBoxes.h"
#include "screens/Messages.h"
#include "screens/ScreenJob.h"
#include "ui_unit8.h"

namespace kavrel {

TForm8* Form8 = nullptr;

namespace {

JobState JOB;  // this screen's job state

std::string K0;  // the key text as typed, its UTF-8 bytes

// The folder that the select-folder dialog returned last. The dialog is always asked for with no
// options, so it never offers to create a folder.
QString CHOSENDIRECTORY;

}  // namespace

TForm8::TForm8(QWidget* parent) : TaskScreen(parent), ui_(std::make_unique<Ui::TForm8>()) {
    ui_->setupUi(this);
    JOB = JobState{};  // the program starts with no job behind it
    // Room for every key text that the encryption screens draw, pasted in whole.
    ui_->Edit3->setMaxLength(kMaxKeyLength);

    onClick(ui_->Button3, [this] { Button3Click(); });
    onClick(ui_->BitBtn3, [this] { BitBtn3Click(); });
    onClick(ui_->BitBtn2, [this] { BitBtn2Click(); });
    onClick(ui_->BitBtn1, [this] { BitBtn1Click(); });

    repeatClick(ui_->MenuItem1, ui_->BitBtn2);
    repeatClick(ui_->MenuItem5, ui_->BitBtn1);
    onTrigger(ui_->MenuItem6, [this] { MenuItem6Click(); });
    repeatClick(ui_->MenuItem8, ui_->Button3);
    repeatClick(ui_->MenuItem9, ui_->BitBtn3);
    setUpFrame();

    takeDrops(ui_->Edit2, DropKind::OneFile,
              [this](const QStringList& paths) { putChosenFile(ui_->Edit2, paths.front()); });
    takeDrops(ui_->Edit4, DropKind::OneFolder, [this](const QStringList& paths) {
        putChosenFolder(ui_->Edit4, CHOSENDIRECTORY, paths.front());
    });
}

TForm8::~TForm8() = default;

void TForm8::Button3Click() {
    runProtected(
        {.errorSign = ui_->Image3,
         .stopButton = ui_->BitBtn3,
         .backButton = ui_->Button2,
         .stopItem = ui_->MenuItem9,
         .startButton = ui_->Button3},
        [this](JobStep& step) {
            ui_->Image3->hide();
            appendFolderSeparator(ui_->Edit4);

            ui_->MenuItem1->setVisible(false);
            ui_->MenuItem5->setVisible(false);
            ui_->MenuItem9->setVisible(true);
            ui_->MenuItem8->setVisible(false);

            step.at(messages::JobFailure::IntoItself);
            if (ui_->Edit2->text() == ui_->Edit4->text() + ui_->Edit5->text()) {
                // Empty boxes make the same text: the error sign names them instead.
                if (ui_->Edit2->text().isEmpty()) step.blameEmpty({ui_->Edit2, ui_->Edit5});
                ui_->Edit2->setText(messages::decryptIntoItself());
                abortJob();
            }

            // No box is refused for being empty: an empty one names no file, or the current folder.
            // The key box is read before the output is touched: an empty one cannot decrypt a byte,
            // so the job is refused before an existing output is replaced. No events run in
            // between, so the box holds what it would hold a moment later.
            K0 = ui_->Edit3->text().toStdString();
            // A key text Kavrel cannot have drawn (a blank pasted with it) would give garbage and
            // delete the only copy: with the delete box ticked it is refused before anything is
            // opened.
            const bool drawnKey = !whyNotADrawnKeyText(K0);
            if (ui_->CheckBox1->isChecked() && !drawnKey) {
                step.at(messages::JobFailure::KeyTextNotDrawn);
                abortJob();
            }
            step.openingFiles(ui_->Edit2->text(), ui_->Edit4->text() + ui_->Edit5->text(),
                              K0.empty());
            step.blameEmpty({ui_->Edit2, ui_->Edit5});
            FileJob job(pathFromBox(ui_->Edit2->text()),
                        pathFromBox(ui_->Edit4->text() + ui_->Edit5->text()),
                        {.deleteSource = ui_->CheckBox1->isChecked(), .keyText = K0});

            ui_->Button3->hide();
            ui_->BitBtn3->show();
            ui_->Button2->hide();

            ScreenJobObserver observer(ui_->ProgressBar1, JOB);
            step.at(messages::JobFailure::ReadOrWrite);
            job.run(KeyStream(K0), observer);

            // The delete box is read only now, so ticking or clearing it during the job counts;
            // ticked during a job with a key text Kavrel cannot have drawn, it deletes nothing.
            const bool deleteSource = ui_->CheckBox1->isChecked();
            step.at(messages::JobFailure::SourceNotDeleted, ui_->Edit2->text());
            job.finish(deleteSource && drawnKey, observer.stopAsked());
            if (deleteSource && !drawnKey) {
                step.at(messages::JobFailure::KeyTextNotDrawn);
                abortJob();
            }

            ui_->Button3->show();
            ui_->BitBtn3->hide();
            ui_->Button2->show();
            ui_->MenuItem1->setVisible(true);
            ui_->MenuItem8->setVisible(true);
            ui_->MenuItem5->setVisible(true);
            ui_->MenuItem9->setVisible(false);
        });
}

void TForm8::BitBtn3Click() { JOB.EXITPROCESS = 1; }

void TForm8::BitBtn2Click() { chooseFileInto(this, ui_->Edit2); }

void TForm8::BitBtn1Click() { chooseFolderInto(this, ui_->Edit4, CHOSENDIRECTORY); }

void TForm8::MenuItem6Click() { ui_->CheckBox1->toggle(); }

}  // namespace kavrel
