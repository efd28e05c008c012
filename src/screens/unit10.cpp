#include "screens/unit10.h"

#include <QFile>
#include <cstdint>
#include <system_error>

#include "archive/ArchiveFormat.h"
#include "cipher/KeyLength.h"
#include "platform/File.h"
#include "screens/Application.h"
#include "screens/ScreenJob.h"
#include "screens/Seams.h"

namespace kavrel {

TForm10* Form10 = nullptr;

namespace {

JobState JOB;             // this screen's job state
std::int32_t VMAX = 0;    // the key length read from Edit4
QString CHOSENDIRECTORY;  // the folder the select-folder dialog last returned

}  // namespace

TForm10::TForm10(QWidget* parent) : TaskScreen(parent) {
    setupUi(this);
    JOB = JobState{};  // the program starts with no job behind it
    // The key display and its copy button carry the whole key text, however long it was asked for.
    Edit1->setMaxLength(kMaxKeyLength);
    onClick(BitBtn6, [this] { BitBtn2Click(); });
    onClick(SpeedButton1, [this] { SpeedButton1Click(); });
    onClick(SpeedButton2, [this] { SpeedButton2Click(); });
    onClick(Button1, [this] { Button1Click(); });
    onClick(BitBtn5, [this] { BitBtn5Click(); });
    onClick(Button3, [this] { Button3Click(); });
    onClick(Button5, [this] { Button5Click(); });
    repeatClick(MenuItem5, BitBtn6);
    repeatToggle(MenuItem6, CheckBox1);
    repeatClick(MenuItem8, SpeedButton1);
    repeatClick(MenuItem9, SpeedButton2);
    repeatClick(MenuItem1, Button1);
    repeatClick(MenuItem7, BitBtn5);
    repeatClick(MenuItem13, Button3);
    repeatClick(MenuItem14, Button5);
    setUpFrame();
}

void TForm10::BitBtn2Click() { chooseFolderInto(this, Edit5, CHOSENDIRECTORY); }

void TForm10::SpeedButton1Click() {
    if (ValueListEditor1->rowCount() >= static_cast<int>(kMaxArchiveFiles)) return;
    const std::optional<QString> chosen = seams().openFile(this);
    if (!chosen) return;
    const qsizetype nameStart = chosen->lastIndexOf(QLatin1Char(kFolderSeparator)) + 1;
    ValueListEditor1->insertFileRow(chosen->mid(nameStart), chosen->left(nameStart));
}

void TForm10::SpeedButton2Click() { ValueListEditor1->deleteCurrentRow(); }

std::vector<ArchiveEntry> TForm10::listedFiles() {
    std::vector<ArchiveEntry> entries;
    for (const FileListGrid::Row& row : ValueListEditor1->rows()) {
        entries.push_back(
            {QFile::encodeName(row.name).toStdString(), pathFromBox(row.folder + row.name)});
    }
    return entries;
}

void TForm10::showStartControls(bool visible) {
    Button1->setVisible(visible);
    for (QAction* item : {MenuItem5, MenuItem6, MenuItem8, MenuItem9, MenuItem1}) {
        item->setVisible(visible);
    }
}

void TForm10::showKeyDisplay(bool visible) {
    for (QWidget* control : {static_cast<QWidget*>(Label8), static_cast<QWidget*>(Edit1),
                             static_cast<QWidget*>(Button3), static_cast<QWidget*>(Button5)}) {
        control->setVisible(visible);
    }
    MenuItem13->setVisible(visible);
    MenuItem14->setVisible(visible);
}

void TForm10::Button1Click() {
    runProtected(
        {.errorSign = Image2, .stopButton = BitBtn5, .backButton = Button2, .stopItem = MenuItem7},
        [this] {
            showStartControls(false);
            Button2->hide();
            BitBtn5->show();
            MenuItem7->setVisible(true);

            appendFolderSeparator(Edit5);
            VMAX = parseKeyLength(Edit4->text().toStdString());
            // The list is taken as it stands now, once: the job packs these rows and, when asked,
            // deletes exactly these files. Rows added or edited while it runs wait for the next
            // job. A list that cannot be packed is refused here, before the archive is created.
            ArchiveWriter writer(listedFiles(), pathFromBox(Edit5->text() + Edit2->text()), VMAX,
                                 CheckBox1->isChecked());
            ScreenJobObserver observer(ProgressBar1, JOB);
            writer.run(observer, [&writer](std::size_t index) {
                std::error_code unknownSize;
                JOB.SIZE = std::filesystem::file_size(writer.entries()[index].source, unknownSize);
                if (unknownSize) JOB.SIZE = 0;
                JOB.POZ = 0;
            });

            BitBtn5->hide();
            MenuItem7->setVisible(false);
            Button2->show();
            Edit1->setText(QString::fromStdString(writer.keyText()));
            showKeyDisplay(true);
            // The key text is on screen before any listed file goes, so a failure while deleting
            // leaves it there.
            writer.finish(CheckBox1->isChecked());
        });
}

void TForm10::BitBtn5Click() { JOB.EXITPROCESS = 1; }

void TForm10::Button3Click() {
    showKeyDisplay(false);
    MenuItem7->setVisible(false);
    showStartControls(true);
}

void TForm10::Button5Click() { seams().setClipboardText(Edit1->text()); }

}  // namespace kavrel
