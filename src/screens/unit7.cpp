#include "screens/unit7.h"

#include <string>

#include "cipher/FileJob.h"
#include "cipher/KeyLength.h"
#include "cipher/KeyText.h"
#include "screens/Application.h"
#include "screens/FileBoxes.h"
#include "screens/Messages.h"
#include "screens/ScreenJob.h"
#include "screens/Seams.h"
#include "ui_unit7.h"

namespace kavrel {

TForm7* Form7 = nullptr;

namespace {

JobState JOB;  // this screen's job state

// The cipher's state: the key length asked for and the key text drawn for the last job.
std::int32_t VMAX = 0;
std::string K0;

// The folder that the select-folder dialog returned last. The dialog is always asked for with no
// options, so it never offers to create a folder.
QString CHOSENDIRECTORY;

}  // namespace

TForm7::TForm7(QWidget* parent) : TaskScreen(parent), ui_(std::make_unique<Ui::TForm7>()) {
    ui_->setupUi(this);
    JOB = JobState{};  // the program starts with no job behind it
    // The key display and its copy button carry the whole key text, however long it was asked for.
    ui_->Edit5->setMaxLength(kMaxKeyLength);
    ui_->Edit2->setFocus();

    onClick(ui_->Button3, [this] { Button3Click(); });
    onClick(ui_->BitBtn3, [this] { BitBtn3Click(); });
    onClick(ui_->BitBtn1, [this] { BitBtn1Click(); });
    onClick(ui_->BitBtn2, [this] { BitBtn2Click(); });
    onClick(ui_->Button5, [this] { Button5Click(); });
    onClick(ui_->Button4, [this] { Button4Click(); });

    repeatClick(ui_->MenuItem1, ui_->BitBtn1);
    repeatClick(ui_->MenuItem5, ui_->BitBtn2);
    onTrigger(ui_->MenuItem6, [this] { MenuItem6Click(); });
    repeatClick(ui_->MenuItem8, ui_->Button3);
    repeatClick(ui_->MenuItem9, ui_->BitBtn3);
    repeatClick(ui_->MenuItem13, ui_->Button5);
    repeatClick(ui_->MenuItem14, ui_->Button4);
    setUpFrame();

    takeDrops(ui_->Edit2, DropKind::OneFile,
              [this](const QStringList& paths) { putChosenFile(ui_->Edit2, paths.front()); });
    takeDrops(ui_->Edit4, DropKind::OneFolder, [this](const QStringList& paths) {
        putChosenFolder(ui_->Edit4, CHOSENDIRECTORY, paths.front());
    });
}

TForm7::~TForm7() = default;

void TForm7::Button3Click() {
    runProtected(
        {.errorSign = ui_->Image2,
         .stopButton = ui_->BitBtn3,
         .backButton = ui_->Button2,
         .stopItem = ui_->MenuItem9,
         .startButton = ui_->Button3,
         .startButtonBack = ui_->Button4},
        [this](JobStep& step) {
            appendFolderSeparator(ui_->Edit4);

            ui_->MenuItem8->setVisible(false);
            ui_->MenuItem1->setVisible(false);
            ui_->MenuItem5->setVisible(false);
            ui_->MenuItem9->setVisible(true);
            ui_->Image2->hide();

            step.at(messages::JobFailure::IntoItself);
            if (ui_->Edit2->text() == ui_->Edit4->text() + ui_->Edit1->text()) {
                // Three empty boxes make the same text: the error sign names them instead.
                if (ui_->Edit2->text().isEmpty()) {
                    step.blameEmpty({ui_->Edit2, ui_->Edit4, ui_->Edit1});
                }
                ui_->Edit2->setText(messages::encryptIntoItself());
                abortJob();
            }
            step.at(messages::JobFailure::BoxesEmpty);
            step.blameEmpty({ui_->Edit2, ui_->Edit4});
            if (ui_->Edit4->text().isEmpty() || ui_->Edit2->text().isEmpty()) abortJob();
            // A key length that gives no usable key is refused like the checks above, before any
            // file is opened and while "Зашифровать" is still offered, so that the box can be put
            // right and the job started again.
            step.at(messages::JobFailure::KeyLength);
            VMAX = parseKeyLength(ui_->Edit3->text().toStdString());
            checkKeyLength(VMAX);

            ui_->Button3->hide();
            ui_->Button2->hide();
            ui_->BitBtn3->show();

            // A source that is a symbolic link is refused here when the delete box is ticked (only
            // the link would go), and again when the box is read after the job.
            step.openingFiles(ui_->Edit2->text(), ui_->Edit4->text() + ui_->Edit1->text());
            step.blameEmpty({ui_->Edit1});  // the output would be the folder itself
            FileJob job(pathFromBox(ui_->Edit2->text()),
                        pathFromBox(ui_->Edit4->text() + ui_->Edit1->text()),
                        {.deleteSource = ui_->CheckBox1->isChecked(), .keyText = std::nullopt});

            K0 = drawUsableKeyText(VMAX);

            ScreenJobObserver observer(ui_->ProgressBar1, JOB);
            step.at(messages::JobFailure::ReadOrWrite);
            job.run(KeyStream(K0), observer);

            // The output is complete: the key text shows before the files are closed, so that it
            // can still be copied if closing or deleting the source fails.
            ui_->Label8->show();
            ui_->Edit5->show();
            ui_->Button5->show();
            ui_->Edit5->setText(QString::fromStdString(K0));

            // The delete box is read only now, so ticking or clearing it during the job counts.
            // Once the end of the program was asked for, the key text can no longer be read off
            // the screen: the source stays, whatever the box says.
            step.at(messages::JobFailure::SourceNotDeleted, ui_->Edit2->text());
            job.finish(ui_->CheckBox1->isChecked() && !terminationRequested(),
                       observer.stopAsked());

            ui_->BitBtn3->hide();
            ui_->Button2->show();
            ui_->Button4->show();
            ui_->MenuItem6->setVisible(false);
            ui_->MenuItem14->setVisible(true);
            ui_->MenuItem13->setVisible(true);
            ui_->MenuItem9->setVisible(false);
        });
}

void TForm7::BitBtn3Click() { JOB.EXITPROCESS = 1; }

void TForm7::BitBtn1Click() { chooseFileInto(this, ui_->Edit2); }

void TForm7::BitBtn2Click() { chooseFolderInto(this, ui_->Edit4, CHOSENDIRECTORY); }

void TForm7::Button5Click() { copySecretText(ui_->Edit5->text()); }

void TForm7::Button4Click() {
    ui_->Edit5->hide();
    ui_->Button4->hide();
    ui_->Label8->hide();
    ui_->Button5->hide();
    ui_->Button3->show();
    ui_->MenuItem1->setVisible(true);
    ui_->MenuItem5->setVisible(true);
    ui_->MenuItem6->setVisible(true);
    ui_->MenuItem8->setVisible(true);
    ui_->MenuItem13->setVisible(false);
    ui_->MenuItem14->setVisible(false);
}

void TForm7::MenuItem6Click() { ui_->CheckBox1->toggle(); }

}  // namespace kavrel
