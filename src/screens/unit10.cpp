#include "screens/unit10.h"

#include "archive/ArchiveFormat.h"
#include "cipher/KeyLength.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "screens/Application.h"
#include "screens/FileBoxes.h"
#include "screens/Messages.h"
#include "screens/ScreenJob.h"
#include "screens/Seams.h"
#include "ui_unit10.h"

namespace kavrel {

TForm10* Form10 = nullptr;

namespace {

JobState JOB;             // this screen's job state
std::int32_t VMAX = 0;    // the key length read from ui_->Edit4
QString CHOSENDIRECTORY;  // the folder the select-folder dialog last returned

}  // namespace

TForm10::TForm10(QWidget* parent) : TaskScreen(parent), ui_(std::make_unique<Ui::TForm10>()) {
    ui_->setupUi(this);
    JOB = JobState{};  // the program starts with no job behind it
    // The key display and its copy button carry the whole key text, however long it was asked for.
    ui_->Edit1->setMaxLength(kMaxKeyLength);
    onClick(ui_->BitBtn6, [this] { BitBtn2Click(); });
    onClick(ui_->SpeedButton1, [this] { SpeedButton1Click(); });
    onClick(ui_->SpeedButton2, [this] { SpeedButton2Click(); });
    onClick(ui_->Button1, [this] { Button1Click(); });
    onClick(ui_->BitBtn5, [this] { BitBtn5Click(); });
    onClick(ui_->Button3, [this] { Button3Click(); });
    onClick(ui_->Button5, [this] { Button5Click(); });
    repeatClick(ui_->MenuItem5, ui_->BitBtn6);
    repeatToggle(ui_->MenuItem6, ui_->CheckBox1);
    repeatClick(ui_->MenuItem8, ui_->SpeedButton1);
    repeatClick(ui_->MenuItem9, ui_->SpeedButton2);
    repeatClick(ui_->MenuItem1, ui_->Button1);
    repeatClick(ui_->MenuItem7, ui_->BitBtn5);
    repeatClick(ui_->MenuItem13, ui_->Button3);
    repeatClick(ui_->MenuItem14, ui_->Button5);
    setUpFrame();
    takeDrops(ui_->Edit5, DropKind::OneFolder, [this](const QStringList& paths) {
        putChosenFolder(ui_->Edit5, CHOSENDIRECTORY, paths.front());
    });
    takeDrops(ui_->ValueListEditor1, DropKind::Files,
              [this](const QStringList& paths) { addFilesToList(paths); });
}

TForm10::~TForm10() = default;

void TForm10::BitBtn2Click() { chooseFolderInto(this, ui_->Edit5, CHOSENDIRECTORY); }

void TForm10::SpeedButton1Click() {
    if (listIsFull()) return;  // a full list asks for nothing
    if (const std::optional<QString> chosen = seams().openFile(this)) addFilesToList({*chosen});
}

bool TForm10::listIsFull() const {
    return ui_->ValueListEditor1->rowCount() >= static_cast<int>(kMaxArchiveFiles);
}

void TForm10::addFilesToList(const QStringList& files) {
    for (const QString& file : files) {
        if (listIsFull()) return;
        const qsizetype nameStart = file.lastIndexOf(QLatin1Char(kFolderSeparator)) + 1;
        ui_->ValueListEditor1->insertFileRow(file.mid(nameStart), file.left(nameStart));
    }
}

void TForm10::SpeedButton2Click() { ui_->ValueListEditor1->deleteCurrentRow(); }

std::vector<ArchiveEntry> TForm10::listedFiles() {
    std::vector<ArchiveEntry> entries;
    for (const FileListGrid::Row& row : ui_->ValueListEditor1->rows()) {
        entries.push_back({systemSpelling(row.name), pathFromBox(row.folder + row.name)});
    }
    return entries;
}

void TForm10::showStartControls(bool visible) {
    ui_->Button1->setVisible(visible);
    for (QAction* item :
         {ui_->MenuItem5, ui_->MenuItem6, ui_->MenuItem8, ui_->MenuItem9, ui_->MenuItem1}) {
        item->setVisible(visible);
    }
}

void TForm10::showKeyDisplay(bool visible) {
    for (QWidget* control :
         {static_cast<QWidget*>(ui_->Label8), static_cast<QWidget*>(ui_->Edit1),
          static_cast<QWidget*>(ui_->Button3), static_cast<QWidget*>(ui_->Button5)}) {
        control->setVisible(visible);
    }
    ui_->MenuItem13->setVisible(visible);
    ui_->MenuItem14->setVisible(visible);
}

void TForm10::Button1Click() {
    runProtected({.errorSign = ui_->Image2,
                  .stopButton = ui_->BitBtn5,
                  .backButton = ui_->Button2,
                  .stopItem = ui_->MenuItem7,
                  .startButton = ui_->Button1,
                  .startButtonBack = ui_->Button3},
                 [this](JobStep& step) {
                     showStartControls(false);
                     ui_->Button2->hide();
                     ui_->BitBtn5->show();
                     ui_->MenuItem7->setVisible(true);

                     appendFolderSeparator(ui_->Edit5);
                     step.at(messages::JobFailure::KeyLength);
                     VMAX = parseKeyLength(ui_->Edit4->text().toStdString());
                     // The list is taken as it stands now, once: the job packs these rows and, when
                     // asked, deletes exactly these files. Rows added or edited while it runs wait
                     // for the next job. A list that cannot be packed is refused here, before the
                     // archive is created.
                     step.at(messages::JobFailure::ArchiveNotCreated,
                             ui_->Edit5->text() + ui_->Edit2->text());
                     step.blameEmpty({ui_->Edit2, ui_->ValueListEditor1});
                     ArchiveWriter writer(listedFiles(),
                                          pathFromBox(ui_->Edit5->text() + ui_->Edit2->text()),
                                          VMAX, ui_->CheckBox1->isChecked());
                     ScreenJobObserver observer(ui_->ProgressBar1, JOB);
                     step.at(messages::JobFailure::ListedFile);
                     writer.run(observer);

                     ui_->Edit1->setText(QString::fromStdString(writer.keyText()));
                     showKeyDisplay(true);
                     // The key text is on screen before any listed file goes, so a failure while
                     // deleting leaves it there. Once the end of the program was asked for, the
                     // key text can no longer be read off the screen: the files stay, whatever
                     // the box says.
                     step.at(messages::JobFailure::ListedFilesNotDeleted);
                     // Stop stays offered until the archive has taken its name.
                     writer.finish(ui_->CheckBox1->isChecked() && !terminationRequested(),
                                   observer.stopAsked());
                     ui_->BitBtn5->hide();
                     ui_->MenuItem7->setVisible(false);
                     ui_->Button2->show();
                 });
}

void TForm10::BitBtn5Click() { JOB.EXITPROCESS = 1; }

void TForm10::Button3Click() {
    showKeyDisplay(false);
    ui_->MenuItem7->setVisible(false);
    showStartControls(true);
}

void TForm10::Button5Click() { copySecretText(ui_->Edit1->text()); }

}  // namespace kavrel
